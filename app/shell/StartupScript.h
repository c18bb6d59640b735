#pragma once
class TfrmMain;

// For automation, and for the tests that run the program itself: when KELVO_STARTUP_SCRIPT names a file, its
// lines run one after another once the event loop runs. "add FILE" adds a file to the job list, "start" starts
// the batch (and returns when it ended), "play" plays the selected row in the preview. Each line is written to
// standard output when it begins ("start") or when it has taken effect ("add", "play"), so that a driver
// knows how far the program got; "finished" follows the end of a batch.
void RunStartupScript(TfrmMain& window);
