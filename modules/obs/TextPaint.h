// The engine's one way of drawing text records: the plain text and the text with
// background paint with it, and so do the other kinds that draw text of their own
// (text animator, score board), so the limits on what a text may cost, and how an
// outline or an underline looks, hold for all.
#pragma once
#include "PaintedTexture.h"
#include "TextRecord.h"
#include <QImage>
#include <vector>

// The height a strip of this record is painted at, measured in its face as the
// painter measures it (line spacing differs from face to face): its pictures are kept
// at that height. Loads the face: call it where the strip is painted (the picture
// worker), not on libobs' video thread.
int StripHeight(const stStoredTextInfo& text);

// The record's text in its face, size, colour, opacity, styles and outline, over
// the strip of its head, body and rear pictures (decoded by the caller, null where
// there is none); premultiplied RGBA, transparent around the text. Null when there
// is nothing to draw.
QImage PaintTextBack(const stStoredTextInfo& text, const std::vector<QImage>& strip = {});

// A plain text: the record's text (the caller puts a file's text there) in its face,
// size, colour, styles, underline and outline, horizontal or in columns, aligned
// within its area over the area's background colour. The area is the custom extent
// when the record asks for one (text beyond it is clipped, wrapped within its width
// when asked), else the text's own box with its outline, drawn smaller and whole
// when a texture cannot hold it, as the strip is. Only the ink is painted; the
// background is the picture's colour. Nothing (an invalid size) when there is
// nothing to draw.
stPaintedPicture PaintPlainText(const stStoredTextInfo& text);
