#pragma once

// A main window and a simulated module on a private port, for the tests that
// drive the window over a pseudo-terminal through the real link.

#include "AppTitle.h"
#include "EditCombo.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "UMainForm.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

class WindowFixture {
protected:
    PrivateRuntimeDir FRuntime;
    std::unique_ptr<ModuleSimulator> FSim;
    std::unique_ptr<TfrmMain> FForm;

    void InitFixture()
    {
        QVERIFY(FRuntime.isValid());
        QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    }

    void ResetFixture()
    {
        FForm.reset();
        FSim.reset();
    }

    // A module answering as "KV100" version "1.2" on `port`, and a window
    // with that port chosen in its list.
    void StartModule(unsigned port, modcfg::Edition edition = modcfg::Edition::Bandwidth)
    {
        ModuleSimulatorOptions options;
        options.edition = edition;
        options.portDirectory = FRuntime.portDirectory();
        options.port = port;
        FSim = std::make_unique<ModuleSimulator>(options);
        FSim->SetIdentity("KV100", "1.2");
        FForm = std::make_unique<TfrmMain>(edition);
        FForm->cbxComm->selectItem(static_cast<int>(port) - 1);
    }

    // OPEN with the module answering: found, READ done, the poll running.
    void OpenFound()
    {
        FForm->btnOpen->click();
        QVERIFY(FForm->DeviceFound());
        QVERIFY(FForm->Timer1->isActive());
        FSim->ClearRequests();
    }
};
