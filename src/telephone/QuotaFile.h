// The quota file: one shared CSV text of quota cells that every station
// reads, changes and writes back under a lock of its first 1,000 bytes.
//
//   Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,Progress
//   % TARGET,"Q1",2,"Women",100,37,4,2,80,5,50
//
// A change is QuotaFileLock, QuotaFileRead (flag 0), the change,
// QuotaFileWrite, QuotaLinesFree, QuotaFileUnlock; a look only is
// QuotaFileLock and QuotaFileRead with the unlock flag.
//
// The reader stops at the first faulty line.  The writer writes over only
// a file that was read in full, as a station that rewrote a file it took in
// part of would drop the rest; it rewrites the file in one write, so that a
// station stopped at any moment leaves the old text or the new one.
#pragma once

#include <windows.h>

#include <cstdint>

#include "project/QuotaLine.h"
