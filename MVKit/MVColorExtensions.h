#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

// Colour helpers. Components given as integers are 0-255 (QuickDraw ones
// 0-65535); results are opaque unless an alpha argument says otherwise.

// The system effects a control colour can take (pressed, rollover, ...).
enum class MVSystemEffect : long { None = 0, Pressed = 1, DeepPressed = 2, Disabled = 3, Rollover = 4 };

// Each component / 255; the alpha argument is honoured (255 = opaque).
QColor colorWithRedInt(int red, int green, int blue, int alpha);
// Opaque; the text colours of the detail pane and its toolbar rely on that.
QColor colorWithRedInt(int red, int green, int blue);
// The grey value / 255 in all three components, with the given alpha.
QColor colorWithWhiteInt(int white, int alpha);

QColor colorWithQuickDrawRed(quint16 red, quint16 green, quint16 blue);
// Reads key + ".red", ".green" and ".blue" as unsigned 16-bit numbers; a
// missing entry raises "No red value in color dictionary" (green, blue alike).
QColor colorWithQuickDrawColorInDictionary(const QVariantMap& dictionary, const QString& key);

// A random, fairly saturated and bright colour from the system's
// cryptographic random source.
QColor randomColor();

// "#rrggbb" in lower-case hexadecimal, alpha ignored; a null string for an
// invalid colour.
QString hexadecimalStringValue(const QColor& color);

// From the application's palette (main thread).

// The palette's link colour.
QColor mv_linkColor();
// The user's accent colour: the palette's highlight.
QColor mv_controlAccentColor();
// The colour as a control shows it under the effect: darker when pressed,
// lighter on rollover, half transparent when disabled.
QColor mv_colorWithSystemEffect(const QColor& color, MVSystemEffect effect);
// "dark" when the palette's window colour is dark, else "light".
QString mv_appearanceName();

// The application's named colours: the JSON files of the resource folder
// ":/quorvane/colors/", each an object of name -> {"light": "#rrggbb",
// "dark": "#rrggbb"} (dark optional). The variant for the palette's
// appearance; an invalid colour when no such name exists.
QColor mv_colorNamed(const QString& name, const QPalette& palette);
// For the application's palette (main thread).
QColor mv_colorNamed(const QString& name);
bool mv_hasColorNamed(const QString& name);
