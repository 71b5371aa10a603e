#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace modcfg::widgets {

// Decodes a baseline or progressive JPEG with libjpeg-turbo. Returns a null
// image and sets `error` (when given) on a corrupt or unsupported file.
QImage decodeJpeg(const QByteArray& data, QString* error = nullptr);

} // namespace modcfg::widgets
