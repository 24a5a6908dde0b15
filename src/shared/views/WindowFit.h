#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>
#include <QtQml/qqml.h>

namespace keyvane::views {

// Keeps a window at the size of what it shows, under a window manager as on a bare display.
// A window manager takes a window's minimum and maximum sizes (the size hints Qt sends from
// them) as law: it refuses a size outside the hints it holds when the size is asked for. So a
// window whose bounds follow its own size keeps its old size when its content asks for another
// (the size goes out under the old bounds, the window manager answers with the old size, and the
// bounds follow it back), and cuts the content. Here the content's size is applied in one order, the whole size at once:
// the bounds widened to take both the old size and the new one, the new size asked for, then the
// bounds closed on it.
//
//     Window {
//         id: window
//         WindowFit { window: window; contentWidth: view.implicitWidth; contentHeight: view.implicitHeight }
//     }
class WindowFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(int contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)

public:
    using QObject::QObject;

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    int contentWidth() const { return content_.width(); }
    void setContentWidth(int width);
    int contentHeight() const { return content_.height(); }
    void setContentHeight(int height);

    // Makes the window the content's size, no larger and no smaller, in the order a window
    // manager takes it. An empty size (a view not laid out yet) changes nothing.
    static void apply(QWindow& window, QSize content);

signals:
    void windowChanged();
    void contentWidthChanged();
    void contentHeightChanged();

private:
    void apply();

    QPointer<QWindow> window_;
    QSize content_{0, 0};
};

} // namespace keyvane::views
