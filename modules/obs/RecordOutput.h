// The recording's output kind. libobs hands it the encoded packets on its encoder
// threads; it queues them for the muxer (libobs' obs-ffmpeg-mux, a process of its
// own that writes the file), which a writer thread of the recording feeds. So no
// libobs thread ever waits for the muxer: a muxer behind a slow disk holds neither
// the stream, nor a stop, nor the next recording. A stop ends the output with the
// first packet composed after it; its muxer gets the rest of its input and finishes
// the file by itself, after the program if need be. A muxer is never killed: a slow
// one still writes, and a stuck one holds nothing of ours but its queue, which is
// bounded.
//
//   OBSOutputAutoRelease record = CreateRecordOutput("/videos/2026-12-14 09-30-05.mp4");
//   ... obs_output_start(record) ... obs_output_stop(record) ...
//   RecordBeingWritten(path);   // until its muxer has finished the file
#pragma once
#include <obs.hpp>
#include <string>

// A recording to path (FLV or MP4 by its extension); null when libobs has no such
// output.
OBSOutputAutoRelease CreateRecordOutput(const std::string& path);
// Why a recording output did not start or ended by itself (ObsRecordFailure); 0
// while it records or after it ended as asked. keptNothing, when given, tells
// whether one that ended by itself left a file that plays nothing.
int RecordFailure(obs_output_t* record, bool* keptNothing = nullptr);
// Whether a muxer started for path has not yet finished it.
bool RecordBeingWritten(const std::string& path);
// Waits, at most boundMs, until every muxer has been handed all of its input, so
// that it finishes its file even when this process ends; false when the bound
// passed first (a muxer that takes nothing keeps what it has not read).
bool WaitForMuxersFed(int boundMs);
