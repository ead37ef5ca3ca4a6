#include "settings/pages/name_index.h"

#include <functional>

namespace settings::pages {

// The walk visits the objects in the order findChild searches them (a parent's direct
// children first, then each child's subtree in turn) and keeps the first object of each
// name, so that a name given twice resolves to the object findChild would return.
void NameIndex::Walk() const {
    indexed_ = true;
    if (!root_)
        return;
    const std::function<void(const QObject*)> walk = [&](const QObject* parent) {
        const QObjectList& children = parent->children();
        for (QObject* child : children)
            if (const QString name = child->objectName(); !name.isEmpty() && !cache_.contains(name))
                cache_.insert(name, child);
        for (QObject* child : children)
            walk(child);
    };
    walk(root_.data());
}

bool NameIndex::Under(const QObject* o) const {
    for (const QObject* p = o->parent(); p != nullptr; p = p->parent())
        if (p == root_)
            return true;
    return false;
}

QObject* NameIndex::Find(const QString& name) const {
    if (!indexed_)
        Walk();
    if (auto it = cache_.constFind(name);
        it != cache_.constEnd() && !it->isNull() && (*it)->objectName() == name && Under(it->data()))
        return it->data();
    QObject* o = root_ ? root_->findChild<QObject*>(name) : nullptr;
    if (o != nullptr)
        cache_.insert(name, o);
    return o;
}

} // namespace settings::pages
