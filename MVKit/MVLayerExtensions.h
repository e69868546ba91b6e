#pragma once

#include <QImage>
#include <QString>

// Bitmaps of named images for layered drawing (the flip countdown). A layer's
// contents and contents scale travel together as one QImage: its pixels are
// the image's size times the scale and its device pixel ratio is the scale,
// so QPainter draws it at the image's size, sharp on screens of that scale.

// The named image of the folder (the main image folder when empty), rendered
// for the scale; null when the folder has no such image.
QImage newImageRefNamed(const QString& name, const QString& bundleFolder, qreal contentsScale);
// Scale 2 with useRetina, else 1.
QImage newImageRefNamed(const QString& name, const QString& bundleFolder, bool useRetina);
// From the main image folder.
QImage newImageRefNamed(const QString& name, qreal contentsScale);
QImage newImageRefNamed(const QString& name, bool useRetina);

// A layer as the drawing code keeps it: its contents and the scale they are
// drawn for (the contents' device pixel ratio is that scale too).
struct MVLayer
{
    QImage contents; // null when the folder had no such image
    qreal contentsScale = 1.0;
};

// A layer holding newImageRefNamed's image for the same arguments.
MVLayer layerWithImageNamed(const QString& name, const QString& bundleFolder, qreal contentsScale);
MVLayer layerWithImageNamed(const QString& name, const QString& bundleFolder, bool useRetina);
MVLayer layerWithImageNamed(const QString& name, qreal contentsScale);
MVLayer layerWithImageNamed(const QString& name, bool useRetina);
