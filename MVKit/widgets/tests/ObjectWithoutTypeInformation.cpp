// Built without type information (see CMakeLists.txt), as Qt WebEngine builds
// its items: a sanitizer build stops where code reads such an object through
// a QObject pointer.
#include "ObjectWithoutTypeInformation.h"

namespace {

class ObjectWithoutTypeInformation : public QObject
{
public:
    explicit ObjectWithoutTypeInformation(QObject* parent) : QObject(parent) {}
    bool event(QEvent* e) override { return QObject::event(e); }
};

} // namespace

QObject* makeObjectWithoutTypeInformation(QObject* parent)
{
    return new ObjectWithoutTypeInformation(parent);
}
