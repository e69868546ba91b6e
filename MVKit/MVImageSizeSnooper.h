#pragma once

#include <QByteArray>
#include <QSizeF>

// The pixel size of a JPEG, PNG or GIF picture from its first bytes, without
// decoding it. The zero size means the data was not recognised.
class MVImageSizeSnooper
{
public:
    static QSizeF sizeOfImageData(const QByteArray& data);
    static QSizeF sizeOfJPEGData(const QByteArray& data);
};
