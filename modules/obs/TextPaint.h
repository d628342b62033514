// The engine's one way of drawing a text record: the text-with-background kind
// paints with it, and so do the other kinds that draw text of their own (text
// animator, score board), so the limits on what a text may cost hold for all.
#pragma once
#include "TextRecord.h"
#include <QImage>

// The record's text in its face, size, colour, opacity, styles and outline, over
// the strip of its head, body and rear pictures when it names any; premultiplied
// RGBA, transparent around the text. Null when there is nothing to draw.
QImage PaintTextBack(const stStoredTextInfo& text);
