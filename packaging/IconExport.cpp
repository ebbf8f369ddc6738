// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Writes the square images of the window icon (.ico) as PNG files, one per
// size, for the desktop's icon theme:  IconExport input.ico outdir size...
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMap>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // finds the image format plugins
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s input.ico outdir size...\n", argv[0]);
        return 2;
    }

    // Keep the best image of each size: with an alpha channel over without.
    QImageReader reader(args.at(1));
    QMap<int, QImage> best;
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        if (image.width() != image.height())
            continue;
        QImage &kept = best[image.width()];
        if (kept.isNull() || (image.hasAlphaChannel() && !kept.hasAlphaChannel()))
            kept = image;
    } while (reader.jumpToNextImage());
    if (best.isEmpty()) {
        std::fprintf(stderr, "%s: no image read: %s\n", qPrintable(args.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }

    const QDir out(args.at(2));
    for (int i = 3; i < args.size(); ++i) {
        const int size = args.at(i).toInt();
        QImage image = best.value(size);
        if (image.isNull()) // scale down from the largest image there is
            image = best.last().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString file = out.filePath(QStringLiteral("ostwand-%1.png").arg(size));
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
