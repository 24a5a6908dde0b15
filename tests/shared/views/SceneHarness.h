#pragma once

#include "shared/viewmodels/WindowSizes.h"
#include "shared/views/Views.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace keyvane::views::testing {

// A size that WindowSizes.h names, as a scene's window takes it.
inline QSize sceneSize(ViewSize size) {
    return {size.width, size.height};
}

// One shared view in an offscreen window, inside a Loader as its hosts show it, so that
// making the loader inactive is the view disappearing.
class SceneHarness {
public:
    // appearance: 0 follows the system, 1 light, 2 dark (the views' Theme.Appearance).
    // Without animation a view shows the end of each change at once (Theme.animated).
    // A view of another module names it in `module` (its types registered by its host's
    // install function beforehand; registration holds for the whole process).
    SceneHarness(const QString& viewType, const QVariantMap& properties, QSize size, int appearance = 0,
                 bool animated = true, const QString& module = {})
        : SceneHarness(module, {}, viewType, properties, size, appearance, animated) {}
    // A view of another QML module: its import line and what makes it known to an engine.
    SceneHarness(const QString& import, const std::function<void(QQmlEngine&)>& install, const QString& viewType,
                 const QVariantMap& properties, QSize size, int appearance = 0, bool animated = true) {
        installViews(engine_);
        if (install) {
            install(engine_);
        }
        window_.resize(size);
        QQmlComponent component(&engine_);
        QString propertyList;
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            propertyList += QStringLiteral("required property var %1\n").arg(it.key());
        }
        QString assignments;
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            assignments += QStringLiteral("%1: host.%1; ").arg(it.key());
        }
        const QString extraImport = import.isEmpty() ? QString() : QStringLiteral("import %1\n").arg(import);
        component.setData((QStringLiteral("import QtQuick\nimport Keyvane.Views\n") + extraImport + QStringLiteral(
                                         "FocusScope { id: host\n anchors.fill: parent\n %1"
                                         " property alias active: loader.active\n"
                                         " Binding { target: Theme; property: \"appearance\"; value: %4 }\n"
                                         " Binding { target: Theme; property: \"animated\"; value: %5 }\n"
                                         " Loader { id: loader; objectName: \"harnessLoader\"; anchors.fill: parent; focus: true; active: false;"
                                         " sourceComponent: Component { %2 { %3 } } } }"))
                              .arg(propertyList, viewType, assignments, QString::number(appearance),
                                   animated ? QStringLiteral("true") : QStringLiteral("false"))
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/harness.qml")));
        if (!component.isReady()) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!root_) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        root_->setParentItem(window_.contentItem());
        root_->setFocus(true);
        // The view is made once the theme's pins hold, so one that animates as it appears
        // already sees them.
        setActive(true);
        window_.show();
        window_.requestActivate();
        // Keyboard focus needs an active window; the offscreen platform activates at once.
        (void)QTest::qWaitForWindowActive(&window_);
    }
    ~SceneHarness() {
        root_.reset();
    }

    QQuickWindow& window() { return window_; }
    // Polishes, lays out and draws one frame, so positions are final before an input.
    QImage render() { return window_.grabWindow(); }
    QQuickItem& root() { return *root_; }
    void setActive(bool active) { root_->setProperty("active", active); }

    // The item with this object name anywhere in the scene: panes inside loaders, lazily
    // made delegates and what the overlay holds all sit below the window's content item.
    QQuickItem* find(const QString& name) const { return find(window_.contentItem(), name); }

    // Tabs through the window several times and says where the keyboard went astray: empty
    // while every Tab left it on a shown item inside the given one (the cover of a sheet);
    // otherwise "nothing" when keys reached no item at all (or only the harness itself, or a
    // hidden item), or the name of the first item outside the cover that took them.
    std::string focusOutside(QQuickItem* cover, int tabs = 8) {
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(&window_, Qt::Key_Tab);
            auto* focused = window_.activeFocusItem();
            if (reachesNothing(focused)) {
                return "nothing";
            }
            if (cover == nullptr || !isAncestor(cover, focused)) {
                return describe(focused).toStdString();
            }
        }
        return {};
    }

    // Tabs until the given item holds the keyboard: empty once it does; otherwise where the
    // keyboard went on each Tab ("nothing" where keys reached no item), for the failure.
    std::string tabTo(const QQuickItem* target, int tabs = 8) {
        std::string trail;
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(&window_, Qt::Key_Tab);
            auto* focused = window_.activeFocusItem();
            if (target != nullptr && focused == target) {
                return {};
            }
            trail += (trail.empty() ? "" : " > ") +
                     (reachesNothing(focused) ? std::string("nothing") : describe(focused).toStdString());
        }
        return trail.empty() ? std::string("no Tab") : trail;
    }

    // A click in the middle of an item, as a person makes it.
    void click(const QQuickItem* item) {
        render();
        const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&window_, Qt::LeftButton, {}, centre);
    }

    // Rests the pointer on the middle of an item, as a person does to read its tooltip.
    void hover(const QQuickItem* item) {
        render();
        // From outside it: a move to where the pointer already is moves nothing.
        QTest::mouseMove(&window_, item->mapToScene(QPointF(-2, -2)).toPoint());
        QTest::mouseMove(&window_, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        render();
    }

    // Another window comes to the front, then this one is active again, as when a person
    // switches windows (see deactivate and reactivate below).
    void switchAwayAndBack();

    // What a screen reader says an item is: its Accessible.name (held by Qt Quick's attached
    // object, a child of the item whose class has no public header).
    static QString accessibleName(const QQuickItem* item) {
        for (const QObject* child : item->children()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
                return child->property("name").toString();
            }
        }
        return {};
    }

    // The text of the tooltip a control shows now (the style's tooltip, made inside the control
    // when first wanted), or empty while it shows none.
    static QString toolTipShown(const QQuickItem* control) {
        for (const auto* child : control->childItems()) {
            if (const auto* bubble = child->property("bubble").value<QObject*>()) {
                return bubble->property("visible").toBool() ? bubble->property("text").toString() : QString();
            }
        }
        return {};
    }

    // Where the control's tooltip card is drawn, in the window's coordinates; empty while none
    // shows.
    static QRectF toolTipArea(const QQuickItem* control) {
        for (const auto* child : control->childItems()) {
            if (const auto* bubble = child->property("bubble").value<QObject*>()) {
                const auto* card = bubble->property("background").value<QQuickItem*>();
                if (card == nullptr || !bubble->property("visible").toBool()) {
                    return {};
                }
                return card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            }
        }
        return {};
    }

    // An item as a failure message names it: its object name, else its type.
    static QString describe(const QQuickItem* item) {
        if (item == nullptr) {
            return QStringLiteral("nothing");
        }
        return item->objectName().isEmpty() ? QString::fromUtf8(item->metaObject()->className()) : item->objectName();
    }

    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (item->objectName() == name) {
            return item;
        }
        for (auto* child : item->childItems()) {
            if (auto* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

private:
    // Keys held by no item, by the harness's own frame around the view, or by a hidden item
    // go nowhere a person could see.
    bool reachesNothing(const QQuickItem* focused) const {
        return focused == nullptr || focused == root_.get() || focused == window_.contentItem() ||
               focused->objectName() == QStringLiteral("harnessLoader") || !focused->isVisible();
    }

    static bool isAncestor(const QQuickItem* item, const QQuickItem* of) {
        for (auto* parent = of; parent != nullptr; parent = parent->parentItem()) {
            if (parent == item) {
                return true;
            }
        }
        return false;
    }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

// Another window comes to the front: the window hears of it as a desktop tells it, with
// Qt::ActiveWindowFocusReason (the offscreen platform would give no reason at all).
inline void deactivate(QQuickWindow& window) {
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&window, &away);
    QCoreApplication::processEvents();
    (void)window.grabWindow();
}

// The window is active again after another was in front.
inline void reactivate(QQuickWindow& window) {
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&window, &back);
    QCoreApplication::processEvents();
    (void)window.grabWindow();
}

inline void SceneHarness::switchAwayAndBack() {
    deactivate(window_);
    reactivate(window_);
}

// Whether the item that holds the keyboard shows its ring (its own, or a row's of a list).
inline bool focusRingShown(const QQuickWindow& window) {
    auto* focused = window.activeFocusItem();
    auto* ring = focused != nullptr ? SceneHarness::find(focused, QStringLiteral("focusRing")) : nullptr;
    return ring != nullptr && ring->isVisible();
}

// Whether the control of this object name holds the keyboard with its ring shown, and still
// does once the window was behind another and is active again: empty when it does both times;
// otherwise where the keyboard was and whether a ring showed, before or after the switch.
inline std::string ringKeptThroughASwitch(QQuickWindow& window, const QString& control) {
    const auto seen = [&](const char* when) -> std::string {
        auto* focused = window.activeFocusItem();
        if (focused != nullptr && focused->objectName() == control && focusRingShown(window)) {
            return {};
        }
        return std::string(when) + ": the keyboard on " + SceneHarness::describe(focused).toStdString() +
               (focusRingShown(window) ? ", ringed" : ", no ring");
    };
    // What the views do once their bindings have settled is done first.
    QCoreApplication::processEvents();
    (void)window.grabWindow();
    const std::string before = seen("before the switch");
    if (!before.empty()) {
        return before;
    }
    deactivate(window);
    if (window.activeFocusItem() != nullptr && window.activeFocusItem() != window.contentItem()) {
        return "the keyboard stays on " + SceneHarness::describe(window.activeFocusItem()).toStdString() +
               " while another window is in front";
    }
    reactivate(window);
    return seen("after the switch");
}

// Where two pictures of one window differ: the smallest rectangle that holds every pixel that
// is not the same in both (empty when they are alike).
inline QRect differingArea(const QImage& one, const QImage& other) {
    QRect area;
    for (int y = 0; y < std::min(one.height(), other.height()); ++y) {
        for (int x = 0; x < std::min(one.width(), other.width()); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y)) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

// The item of this object name that shows this text, anywhere below `item`.
inline QQuickItem* findShowing(QQuickItem* item, const QString& name, const QString& text) {
    if (item->objectName() == name && item->property("text").toString() == text) {
        return item;
    }
    for (auto* child : item->childItems()) {
        if (auto* found = findShowing(child, name, text)) {
            return found;
        }
    }
    return nullptr;
}

// An item's box in a picture of the scene's window, in the picture's pixels: a grabbed picture
// may be larger than the window on a screen that scales.
inline QRect boxInPicture(SceneHarness& scene, const QImage& picture, const QQuickItem& item) {
    const qreal scale = picture.width() / qreal(scene.window().width());
    const QRectF logical = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    return QRectF(logical.topLeft() * scale, logical.size() * scale).toAlignedRect();
}

// The contrast ratio of two colours drawn one beside the other, as WCAG 2 defines it (from
// 1:1 to 21:1): text needs 4.5:1, a part that carries meaning (a focus ring, an icon) 3:1.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Where a focus ring, as drawn in a picture of the scene, does not stand out from what lies on
// either side of it (3:1): across the middle of its left side and of its top, the ring's own
// pixel against the pixel just outside it and the pixel just inside it. Empty when it stands
// out everywhere; otherwise each faint place, for the failure.
inline std::string ringFaintAgainstItsNeighbours(SceneHarness& scene, const QImage& picture, const QQuickItem& ring) {
    const QRect box = boxInPicture(scene, picture, ring);
    const auto* border = ring.property("border").value<QObject*>();
    const int width = border != nullptr ? border->property("width").toInt() : 1;
    const struct {
        const char* side;
        QPoint step;
        QPoint edge;
    } sides[] = {{"left", QPoint(1, 0), QPoint(box.left(), box.center().y())},
                 {"top", QPoint(0, 1), QPoint(box.center().x(), box.top())}};
    std::string faint;
    for (const auto& side : sides) {
        const QColor drawn = picture.pixelColor(side.edge + side.step * (width / 2));
        const struct {
            const char* where;
            QPoint at;
        } neighbours[] = {{"outside", side.edge - side.step}, {"inside", side.edge + side.step * (width + 1)}};
        for (const auto& neighbour : neighbours) {
            const QColor beside = picture.pixelColor(neighbour.at);
            if (contrastRatio(drawn, beside) < 3.0) {
                faint += std::string(faint.empty() ? "" : "; ") + side.side + " " + neighbour.where + ": " +
                         drawn.name().toStdString() + " beside " + beside.name().toStdString();
            }
        }
    }
    return faint;
}

// Which end of a text too long for its label the label keeps in sight. `show` puts a text in
// place, which the label of that object name then shows; the label's pictures are compared for
// texts that differ from `text` only in their first character, or only in their last. "start"
// when only a change at the start shows, "end" when only one at the end does, else "both",
// "neither", or what went wrong (no label shows the text, or the label shows it whole).
inline std::string endKeptInSight(SceneHarness& scene, const QString& label, const QString& text,
                                  const std::function<void(const QString&)>& show) {
    std::string problem;
    const auto picture = [&](const QString& shown) {
        show(shown);
        const QImage window = scene.render();
        const auto* item = findShowing(scene.window().contentItem(), label, shown);
        if (item == nullptr) {
            problem = label.toStdString() + " does not show the text";
            return QImage();
        }
        if (!item->property("truncated").toBool()) {
            problem = label.toStdString() + " shows the whole text";
        }
        return window.copy(boxInPicture(scene, window, *item));
    };
    const auto otherThan = [](QChar c) { return c == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x'); };
    QString otherStart = text;
    otherStart.front() = otherThan(text.front());
    QString otherEnd = text;
    otherEnd.back() = otherThan(text.back());
    const QImage shown = picture(text);
    const bool startShows = picture(otherStart) != shown;
    const bool endShows = picture(otherEnd) != shown;
    if (!problem.empty()) {
        return problem;
    }
    return startShows ? (endShows ? "both" : "start") : (endShows ? "end" : "neither");
}

// Whether a new text draws inside the box of the label that shows it: `show` puts the text in
// place, and the pictures of the window before and after are compared. Empty when every pixel
// that changed lies inside the box of the label of that object name that shows the text;
// otherwise what went wrong, for the failure.
inline std::string drawnOutsideItsBox(SceneHarness& scene, const QString& label, const QString& text,
                                      const std::function<void()>& show) {
    const QImage before = scene.render();
    show();
    const QImage after = scene.render();
    const auto* item = findShowing(scene.window().contentItem(), label, text);
    if (item == nullptr) {
        return label.toStdString() + " does not show the text";
    }
    const QRect changed = differingArea(before, after);
    const QRect box = boxInPicture(scene, after, *item);
    if (changed.isEmpty()) {
        return label.toStdString() + " drew nothing new";
    }
    if (box.contains(changed)) {
        return {};
    }
    const auto describe = [](const QRect& r) {
        return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    return label.toStdString() + " drew in " + describe(changed) + ", outside its box " + describe(box);
}

// Not blank: more than a handful of colours, so more than a flat background was drawn. What
// the screenshot programs check of each picture (the pictures are never compared).
inline bool isDrawn(const QImage& image) {
    if (image.isNull() || image.width() < 100 || image.height() < 100) {
        return false;
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8) {
                return true;
            }
        }
    }
    return false;
}

// The check of one written picture: drawn, or a line on standard error saying what is wrong.
inline bool pictureDrawn(const QString& path) {
    if (isDrawn(QImage(path))) {
        return true;
    }
    std::fprintf(stderr, "missing or blank: %s\n", qPrintable(path));
    return false;
}

} // namespace keyvane::views::testing
