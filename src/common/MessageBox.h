#pragma once
// Installs the message-box sink of ShowMsg/ShowErrorMsg: a modal box captioned with the
// application title, one OK button, centred over the active window.
void installMessageBoxSink();
