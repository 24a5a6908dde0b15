#include "PathLines.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

namespace keyvane::style {

namespace {

// What shownPath puts after a hyphen inside a name to take back its break.
constexpr QChar noBreak(0x2060);

// The first line that ends between two letters (no break allowed there): where it starts and
// ends. Its end is -1 when every line ends where a break is allowed.
struct LineRange {
    qsizetype start = 0;
    qsizetype end = -1;
};

LineRange firstForcedBreak(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    LineRange forced;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        if (forced.end < 0 && end < text.size()) {
            breaks.setPosition(end);
            if (!breaks.isAtBoundary()) {
                forced = {line.textStart(), end};
            }
        }
    }
    layout.endLayout();
    return forced;
}

} // namespace

QString PathLines::fitted(const QString& text, const QFont& font, qreal width) {
    if (width <= 0) {
        return text;
    }
    QString laidOut = text;
    // Each round allows one break more: at most one per hyphen.
    for (qsizetype round = laidOut.count(noBreak); round >= 0; --round) {
        const LineRange line = firstForcedBreak(laidOut, font, width);
        if (line.end < 0) {
            break;
        }
        // The last hyphen of that line whose break was taken back: the name breaks there.
        qsizetype at = -1;
        for (qsizetype i = line.end - 1; i > line.start; --i) {
            if (laidOut[i] == noBreak && laidOut[i - 1] == QLatin1Char('-')) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            break; // no hyphen to break at: the line breaks where it ends
        }
        laidOut.remove(at, 1);
    }
    return laidOut;
}

} // namespace keyvane::style
