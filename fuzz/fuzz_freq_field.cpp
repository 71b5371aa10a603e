// The raw bytes of a frequency field, as the window shows them: read as
// Latin-1 and set into a frequency field, which shapes them to "ddd.dddd".
#include "FuzzCheck.h"

#include "FreqEdit.h"

#include <QApplication>
#include <QString>

#include <cstdint>
#include <memory>

using modcfg::widgets::FreqEdit;

namespace {

constexpr int kShapedLength = 8;
constexpr int kPointPosition = 3;

FreqEdit* sharedField()
{
    static int argc = 1;
    static char name[] = "fuzz_freq_field";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static FreqEdit field;
    return &field;
}

void checkShape(const QString& text, const QString& shaped)
{
    FUZZ_CHECK(shaped.size() <= kShapedLength); // a NUL ends it early
    FUZZ_CHECK(!shaped.contains(QLatin1Char(' ')));
    FUZZ_CHECK(!shaped.contains(QChar(0)));
    for (const QChar c : shaped) // nothing but fill is made up
        FUZZ_CHECK(c == QLatin1Char('0') || c == QLatin1Char('.') || text.contains(c));
    if (shaped.size() == kShapedLength) {
        FUZZ_CHECK(shaped[kPointPosition] == QLatin1Char('.'));
        FUZZ_CHECK(FreqEdit::shaped(shaped) == shaped);
    }
    if (shaped.size() > kPointPosition)
        FUZZ_CHECK(shaped[kPointPosition] == QLatin1Char('.'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    sharedField();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString shaped = FreqEdit::shaped(text);
    checkShape(text, shaped);

    FreqEdit* field = sharedField();
    field->setShapedText(text);
    FUZZ_CHECK(field->text() == shaped);
    FUZZ_CHECK(field->cursorPosition() == 0);
    return 0;
}
