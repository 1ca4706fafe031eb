// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "window_icon.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QSysInfo>

#include <png.h>

// Read with libpng's simplified interface. Qt's own PNG reader lets libpng print a damaged file's
// error on standard error, past the program's message handler; the simplified interface keeps the
// error to itself.
QIcon window_icon(const QString &path)
{
    constexpr qint64 max_file_size = 4 << 20;
    constexpr png_uint_32 max_side = 1024;
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > max_file_size)
        return {};
    // As much as the file holds, and a byte more to see that it holds no more than it said.
    const qint64 size = file.size();
    const QByteArray bytes = file.read(size + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() != size)
        return {};

    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), std::size_t(bytes.size())))
        return {};
    const auto free_png = qScopeGuard([&png] { png_image_free(&png); });
    if (png.width == 0 || png.height == 0 || png.width > max_side || png.height > max_side)
        return {};
    // QImage::Format_ARGB32 holds one 32-bit 0xAARRGGBB value per pixel, in the machine's order.
    png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    // 16-bit samples are sRGB, as every viewer takes them, not linear light. (A gamma the file
    // declares is applied.)
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(),
                                                 png_int_32(image.bytesPerLine()), nullptr))
        return {};
    return QIcon(QPixmap::fromImage(std::move(image)));
}
