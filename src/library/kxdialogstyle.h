#pragma once
// What every dialog of the program does when it is shown: it becomes a window of the main window (so it
// stays over it and takes the main window's palette, font and style sheet, light or dark, as they are at
// that moment) and is centred on it. Dialogs are made once and shown many times; the main window is
// looked up at each showing, so a dialog made before the main window, or one whose main window was
// replaced, still follows the current one.
class QDialog;
class QWidget;

namespace qrv {

// The program's main window: the active window if it is a main window, otherwise the first visible
// top-level main window; null if there is none.
QWidget *KxFindMainWindow();

// Makes ADialog a window of the main window (if there is one and it is another window) with the main
// window's look, and centres it on that window, or on its screen without one. Call it after sizing the
// dialog, before showing it.
void KxPrepareDialogShowing(QDialog *ADialog);

}  // namespace qrv
