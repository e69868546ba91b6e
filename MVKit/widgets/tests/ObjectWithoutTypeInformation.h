#pragma once

#include <QObject>

// An object of a class compiled without type information, owned by the
// parent (whose code, outside this program, deletes it: deleting it here
// would be read as a call on it).
QObject* makeObjectWithoutTypeInformation(QObject* parent);
