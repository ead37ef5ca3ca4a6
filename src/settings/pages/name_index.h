#pragma once
// The objects under one root by object name, as findChild finds them, from one walk of the
// tree at the first look-up: the window's handlers and transfers ask for hundreds of names,
// and a search of the whole window for each one held the window up. An object made, renamed,
// moved out from under the root or gone since the walk is searched for as it stands now.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace settings::pages {

class NameIndex {
public:
    explicit NameIndex(QObject* root) : root_(root) {}

    // The first object of that name in findChild's order; nullptr when there is none.
    QObject* Find(const QString& name) const;
    // As findChild<T*>(name): the indexed object when it is a T, else the search (another
    // object of the name may be one).
    template <class T> T* Find(const QString& name) const {
        if (auto* t = qobject_cast<T*>(Find(name)))
            return t;
        return root_ ? root_->findChild<T*>(name) : nullptr;
    }

private:
    void Walk() const;
    bool Under(const QObject* o) const;

    QPointer<QObject> root_;
    mutable QHash<QString, QPointer<QObject>> cache_;
    mutable bool indexed_ = false;
};

} // namespace settings::pages
