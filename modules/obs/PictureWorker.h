// The engine's one picture worker: decodes and paints off the caller's, the UI and
// libobs' video threads, one piece at a time in the order posted. It runs only while
// the engine's libobs runs: the engine opens it when libobs starts and closes it
// before libobs ends, so no piece runs beside libobs' shutdown or after the engine's
// Release, and no thread of it outlives the engine.
#pragma once
#include <functional>

// Any thread. False (the work dropped) while the worker is closed.
bool PostPictureWork(std::function<void()> work);
// Set while the worker is being closed: a long piece ends at its next step (a
// decode's child is killed, PictureDecoder.h), so a close waits moments.
bool PictureWorkStopping();

// The engine's start: posts are taken from now on.
void OpenPictureWork();
// The engine's end (and a Release that leaves libobs running): refuses posts from now
// on, drops what waits, lets the running piece end and joins the thread. Not from
// the worker itself.
void ClosePictureWork();
