#include "shared/localization/ShownPath.h"

#include "shared/utils/UnsafeCharacters.h"

#include <QTextBoundaryFinder>

namespace keyvane {

QString shownPath(const QString& given) {
    // A character that would break the line or reorder it shows as '?' first: nothing after it
    // may read as the window's own words.
    const QString path = printableText(given);
    // Qt breaks a line where the text allows it: a path allows it nowhere after a '/', and
    // inside names after a hyphen or a space, between ideographs. Both characters added draw
    // nothing.
    constexpr QChar breakOpportunity(0x200B);
    constexpr QChar noBreak(0x2060);
    const auto slashAt = [&path](qsizetype i) { return i >= 0 && i < path.size() && path[i] == QLatin1Char('/'); };
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, path);
    QString shown;
    shown.reserve(path.size() * 2);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0 && !slashAt(i - 1)) {
            lines.setPosition(i);
            if (lines.isAtBoundary()) {
                shown.append(noBreak);
            }
        }
        // Qt's layout breaks after a space whatever follows it: a space in a name is shown as
        // one that takes no break.
        shown.append(path[i] == QLatin1Char(' ') ? QChar(0x00A0) : path[i]);
        if (slashAt(i) && i + 1 < path.size() && !slashAt(i + 1)) {
            shown.append(breakOpportunity);
        }
    }
    return shown;
}

} // namespace keyvane
