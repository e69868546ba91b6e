#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Pictures and colours compiled into the program, asked for by name.
// Pictures are the files of qrc/images (and the card pictures beside this
// file), named without extension; colours come from the tables in
// qrc/colors/*.json, each name holding a "light" and a "dark" value.
// Main thread only (pixmaps).

// The picture of that name ("imageOverlay"), the "@2x" file where the
// application's pixel ratio is above 1 and one exists. Null for an unknown
// name (logged once per name).
QPixmap RZImageNamed(const QString& name);
// The same picture (never the "@2x" one) as an image, on any thread and
// without the pixmap cache: for decoding beside the launch.
QImage RZImageFileNamed(const QString& name);
// Whether a picture of that name exists.
bool RZHasImageNamed(const QString& name);
// The names of every picture (without "@2x" twins).
QStringList RZImageNames();

// The colour of that name for the application's palette: the dark value
// when the palette's window colour is dark. Invalid for an unknown name
// (logged once per name).
QColor RZNamedColor(const QString& name);
QColor RZNamedColor(const QString& name, const QPalette& palette);
bool RZHasNamedColor(const QString& name);
