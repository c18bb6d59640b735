#pragma once
class TfrmMain;

// SIGTERM, SIGINT and SIGHUP (a session that ends, a closed terminal, kill) close the program in order rather
// than killing it: a modal window up is closed first (the progress window's close stops the batch and keeps
// what it converted), then the main window closes without asking, the player stops, and the program ends with
// status 0.
void CloseOnTerminationSignals(TfrmMain& window);
