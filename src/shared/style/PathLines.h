#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace keyvane::style {

// Where a shown text that names a path breaks into lines of a given width. The text comes laid
// out by shownPath: a line may break after a '/', and nowhere inside a name, which would read as
// a folder that ends there. A name wider than the whole line must break inside all the same:
// there it breaks after a hyphen of the name, the last one that fits on the line, rather than
// between two letters of a word; only a name with no such hyphen breaks where the line ends.
// A name that fits on a line of its own still moves there whole, after its '/'.
class PathLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text with a break allowed after each hyphen where a line would otherwise end between
    // two letters, laid out in the font at the width as Qt Quick lays it out (Text.Wrap).
    Q_INVOKABLE static QString fitted(const QString& text, const QFont& font, qreal width);
};

} // namespace keyvane::style
