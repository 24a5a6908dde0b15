#include "shared/views/WindowFit.h"

namespace keyvane::views {

void WindowFit::setWindow(QWindow* window) {
    if (window_ == window) {
        return;
    }
    window_ = window;
    emit windowChanged();
    apply();
}

void WindowFit::setContentWidth(int width) {
    if (content_.width() == width) {
        return;
    }
    content_.setWidth(width);
    emit contentWidthChanged();
    apply();
}

void WindowFit::setContentHeight(int height) {
    if (content_.height() == height) {
        return;
    }
    content_.setHeight(height);
    emit contentHeightChanged();
    apply();
}

void WindowFit::apply() {
    if (window_ != nullptr) {
        apply(*window_, content_);
    }
}

void WindowFit::apply(QWindow& window, QSize content) {
    if (content.isEmpty()) {
        return;
    }
    // Each bound goes out to the window manager as it is set, before the size is asked for:
    // growing needs the larger maximum first, shrinking the smaller minimum.
    window.setMaximumSize(window.maximumSize().expandedTo(content));
    window.setMinimumSize(window.minimumSize().boundedTo(content));
    window.resize(content);
    window.setMinimumSize(content);
    window.setMaximumSize(content);
}

} // namespace keyvane::views
