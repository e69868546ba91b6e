#pragma once

#include <QImage>
#include <QString>

// A "RZFD-" picture of the core's resources at the scale; null when missing
// (the layer concerned then stays without contents).
QImage RZCFlipImageNamed(const QString& name, qreal contentsScale);
