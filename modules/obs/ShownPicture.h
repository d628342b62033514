// The picture kinds' libobs source: pictures, logos, picture-folder animations, a
// timer's background and the camera stand-in. Its pictures pass the door
// (PackPictures.h): weighed and decoded on the picture worker, never on the caller's
// or libobs' video thread, within the budget for all pictures, kept no larger than
// they are drawn, and read again on the worker under the same rule when due
// (CPictureRereads: a file changed, a transient failure's wait ended), or when room
// is made in the budget for pictures it refused or kept smaller. Frames are kept as textures: a frame change uploads nothing. Its settings
// are those libobs' picture and slide-show kinds saved: "file", or "files" (each
// {"value": a file or folder}) with "loop" and "slide_time".
#pragma once
#include <obs.hpp>

extern const char kShownPictureId[];
const obs_source_info* ShownPictureType();
// A saved source of libobs' picture or slide-show kind, in this source's form (the
// same settings); loading it then decodes nothing on the loading thread.
void UpgradeSavedPicture(obs_data_t* saved);
