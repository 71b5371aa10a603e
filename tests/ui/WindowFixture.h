#pragma once

// A main window and a simulated module on a private port, for the tests that
// drive the window over a pseudo-terminal through the real link.

#include "AppTitle.h"
#include "EditCombo.h"
#include "LinkTestSupport.h"
#include "ModalWatcher.h"
#include "ModuleSimulator.h"
#include "UMainForm.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

class WindowFixture {
protected:
    modcfg::testsupport::PrivateRuntimeDir m_runtime;
    std::unique_ptr<modcfg::sim::ModuleSimulator> m_sim;
    std::unique_ptr<TfrmMain> m_form;
    // Boxes no test watches for fail the test that shows them.
    std::unique_ptr<modcfg::testsupport::UnexpectedBoxes> m_unexpectedBoxes;

    void initFixture()
    {
        QVERIFY(m_runtime.isValid());
        QApplication::setApplicationName(QString::fromLatin1(modcfg::ui::kAppTitle));
        m_unexpectedBoxes = std::make_unique<modcfg::testsupport::UnexpectedBoxes>();
    }

    void resetFixture()
    {
        m_form.reset();
        m_sim.reset();
    }

    // A module answering as "KV100" version "1.2" on `port`, and a window
    // with that port chosen in its list.
    void startModule(unsigned port, modcfg::Edition edition = modcfg::Edition::Bandwidth)
    {
        modcfg::sim::ModuleSimulatorOptions options;
        options.edition = edition;
        options.portDirectory = m_runtime.portDirectory();
        options.port = port;
        m_sim = std::make_unique<modcfg::sim::ModuleSimulator>(options);
        m_sim->setIdentity("KV100", "1.2");
        m_form = std::make_unique<TfrmMain>(edition);
        m_form->cbxComm->selectItem(static_cast<int>(port) - 1);
    }

    // OPEN with the module answering: found, READ done, the poll running.
    // (A READ that fails shows its box: modcfg::testsupport::UnexpectedBoxes fails the test with it.)
    void openFound()
    {
        m_form->btnOpen->click();
        QVERIFY2(m_form->deviceFound(), qPrintable(m_form->lblStatus->text()));
        QVERIFY(m_form->Timer1->isActive());
        m_sim->clearRequests();
    }
};
