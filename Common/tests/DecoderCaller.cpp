// A program that decodes through the decoder child, for the decoder's test to kill in
// the middle of a picture: it decodes a small picture (its child is kept), says
// "ready" on its output, then decodes the picture file it is given, for minutes.
#include "PictureDecoder.h"
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 3;
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "png");
    stDecodeAsk first;
    first.bytes = bytes;
    first.format = "png";
    if (DecodePicture(first).frames.size() != 1) return 4;
    printf("ready\n");
    fflush(stdout);
    stDecodeAsk slow;
    slow.bytes = file.readAll();
    slow.format = "jpeg";
    slow.cpuSeconds = 600;
    slow.wallMs = 600000;
    DecodePicture(slow);
    return 0;
}
