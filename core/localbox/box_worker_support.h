#pragma once
// What the local safety-box workers share: their driver calls, delays and
// texts, the report, and the paths and log lines of a box.
#include <string>

#include "core/localbox/box_workers.h"

namespace lockvane::boxjobs {

BoxDriverCalls CurrentDriverCalls();
std::u16string MessageText(int base);
BOOL OpenForUser(const std::u16string& path);

// Sends the report and returns once the main dialog has handled it.
void Report(int code, char letter, int status);

// Upper-cased first letter of a container path, 0 when it is no letter.
char HostLetterOf(const char16_t* containerPath);
// "X:\$QMLV".
std::u16string BoxFolder(char hostLetter);
// The free letters C to Z, NUL-terminated.
void FreeLetters(char letters[27]);
// The preferred letter when it is free, else the first free one; 0 when
// no letter is free.
char FreeBoxLetter(char preferred);

// The host letter of a job whose container sits on a local or removable
// drive and exists. Otherwise the job is finished as failed (`missingLine`
// logged when the container is missing) and 0 returned.
char CheckBoxJobHost(BoxJob* job, BoxWorker& worker, const char16_t* missingLine);

bool FileExists(const char16_t* path);
// One line to the program's log and the same to the box folder's log.
void LogBoth(const std::u16string& folder, const char16_t* format, const char16_t* path);

// The last steps of every box worker: the job is wiped and freed, the slot
// given back, then the report goes out.
void FinishBoxJob(BoxJob* job, BoxWorker& worker, int code, char letter, int status);
// A worker asked to stop: the same without the report.
void AbandonBoxJob(BoxJob* job, BoxWorker& worker);
// The end of a create or open that brought a drive up: the report goes out
// as the work ends (the window stops showing the box busy), then the drive
// is given its settle time and the file windows are refreshed.
void FinishMountedBoxJob(BoxJob* job, BoxWorker& worker, int code, char letter, int status);

}  // namespace lockvane::boxjobs
