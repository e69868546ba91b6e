#pragma once

#include "MVShadow.h"

#include <QImage>
#include <QSizeF>

// A photo framed for display: scaled to fit the maximum size less twice the
// shadow and border margins on every side, centred, on a white mat 2 x the
// border margin wider on every side that casts the shadow. The result has the
// maximum size and is transparent elsewhere; a maximum size below 1 in
// either dimension is logged. Null for a photo without pixels.
QImage photoFrameWithMaxSize(const QImage& photo, const QSizeF& maxSize, const MVShadow& frameShadow,
                             qreal shadowMargin, qreal photoFrameBorderMargin);
// The same with a shadow 2 points right and down, blurred by 4.
QImage photoFrameWithMaxSize(const QImage& photo, const QSizeF& maxSize, qreal shadowMargin,
                             qreal photoFrameBorderMargin);
