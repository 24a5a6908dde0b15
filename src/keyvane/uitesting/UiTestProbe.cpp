/*
 * Dumps the running window for UI tests every probeIntervalMs: a PNG of the window and a JSON tree
 * of its items, into a folder made at construction. The timer drives write, which counts a frame,
 * grabs and saves screen.png, then walks the items from the window's content item with collect.
 * collect records each item that has a name, an accessible name or text, and carries down to its
 * children the path of names, the product of opacities and the clipping rectangle. Both files go
 * through QSaveFile, so a reader sees either the previous file or the complete new one.
 */
#include "keyvane/uitesting/UiTestProbe.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

#include <optional>
#include <utility>

namespace keyvane::app {
namespace {

// 200 ms, about five snapshots a second.
constexpr int probeIntervalMs = 200;

// Accessible.name lives in the item's attached accessibility object, a child QObject of the
// item whose class is Qt Quick's own (no public header names it).
QString accessibleName(const QQuickItem& item) {
    for (const QObject* child : item.children()) {
        // The first matching child wins; an item without one gets an empty name.
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child->property("name").toString();
        }
    }
    return {};
}

QString textOf(const QQuickItem& item) {
    // Items without a text property, or whose text does not convert to a string, give an empty
    // text, which keeps them out of the tree unless they are named.
    const int index = item.metaObject()->indexOfProperty("text");
    if (index < 0) {
        return {};
    }
    const QVariant value = item.metaObject()->property(index).read(&item);
    return value.canConvert<QString>() ? value.toString() : QString();
}

QJsonObject rectangle(const QRectF& place) {
    return {{"x", place.x()}, {"y", place.y()}, {"width", place.width()}, {"height", place.height()}};
}

// `clip`: the part of the window that the item's clipping ancestors leave it, if any clips.
void collect(const QQuickItem& item, const QStringList& path, qreal opacity, const std::optional<QRectF>& clip,
             QJsonArray& out) {
    // Opacity multiplies down the tree: an item at 0.5 inside a parent at 0.5 reports 0.25, and a
    // zero anywhere on the way marks it not visible.
    const qreal effectiveOpacity = opacity * item.opacity();
    const QString name = item.objectName();
    const QString spoken = accessibleName(item);
    const QString text = textOf(item);
    // In scene coordinates, so entries at any depth can be compared directly.
    const QRectF place = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    // Items with no name, accessible name or text are left out of the list but still walked, so
    // their named children appear.
    if (!name.isEmpty() || !spoken.isEmpty() || !text.isEmpty()) {
        QJsonObject entry{
            {"objectName", name},
            {"accessibleName", spoken},
            {"text", text},
            {"type", QString::fromLatin1(item.metaObject()->className())},
            {"visible", item.isVisible() && effectiveOpacity > 0.0},
            {"opacity", effectiveOpacity},
            {"enabled", item.isEnabled()},
            {"activeFocus", item.hasActiveFocus()},
            {"draws", item.flags().testFlag(QQuickItem::ItemHasContents)},
            {"x", place.x()},
            {"y", place.y()},
            {"width", place.width()},
            {"height", place.height()},
            {"path", QJsonArray::fromStringList(path)},
        };
        if (clip) {
            entry.insert(QStringLiteral("clip"), rectangle(*clip));
        }
        out.append(entry);
    }
    QStringList childPath = path;
    // Only named items add to the path; unnamed ones do not show in it.
    if (!name.isEmpty()) {
        childPath.append(name);
    }
    auto childClip = clip;
    // A clipping item narrows the clip for its children, not for itself: its own entry shows only
    // its ancestors' clip, and nested clips give their intersection.
    if (item.clip()) {
        childClip = clip ? clip->intersected(place) : place;
    }
    for (const QQuickItem* child : item.childItems()) {
        collect(*child, childPath, effectiveOpacity, childClip, out);
    }
}

} // namespace

UiTestProbe::UiTestProbe(QQuickWindow& window, QString folder, QObject* parent)
    : QObject(parent), window_(window), folder_(std::move(folder)) {
    // mkpath makes any missing parent folders as well, and an existing folder is accepted.
    QDir().mkpath(folder_);
    timer_.setInterval(probeIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { write(); });
    timer_.start();
}

void UiTestProbe::write() {
    // Rises by one at each write, so a reader can tell a fresh tree from one it has already read.
    ++frame_;
    const QDir folder(folder_);
    // The picture first: once a reader sees a tree, a picture at least as new is there.
    const QImage picture = window_.grabWindow();
    QSaveFile png(folder.filePath(QStringLiteral("screen.png")));
    // If the open or the save fails nothing is committed, and the previous screen.png stays as it
    // was.
    if (png.open(QIODevice::WriteOnly) && picture.save(&png, "PNG")) {
        png.commit();
    }
    QJsonArray items;
    collect(*window_.contentItem(), {}, 1.0, std::nullopt, items);
    const QJsonObject tree{{"frame", frame_}, {"width", window_.width()}, {"height", window_.height()}, {"items", items}};
    QSaveFile json(folder.filePath(QStringLiteral("tree.json")));
    // As with the picture, the previous tree.json stays in place unless this write is committed.
    if (json.open(QIODevice::WriteOnly)) {
        json.write(QJsonDocument(tree).toJson(QJsonDocument::Compact));
        json.commit();
    }
}

} // namespace keyvane::app
