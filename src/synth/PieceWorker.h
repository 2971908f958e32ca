// The built-in piece synthesised on a worker thread while the platform starts, so that the
// display connection, the fonts and the piece are made ready side by side.
//
//   StartPieceWorker();            // first thing: the worker owns the random generator and
//   ...                            // the signal buffers until it is joined
//   if (!JoinPieceWorker())        // false when no worker ran: build the piece here instead
//       BuildStartingPiece();
#pragma once

// What the main window does first to its signal: the random generator stepped to the
// piece's start, then the piece into the buffers.
void BuildStartingPiece();
// Runs BuildStartingPiece on a worker thread.
void StartPieceWorker();
// Waits for the worker; true when one ran, and the buffers hold its piece.
bool JoinPieceWorker();
