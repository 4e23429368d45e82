// The Qt application behind the windowing layer.
//
// EnsureApplication creates the one QApplication on first use (falling back
// to the offscreen platform with a note on standard error when there is no
// display at all, and giving the process the runtime folder Qt asks for, see
// runtime_folder.h) and installs the application-wide event filter that feeds
// the key state, the mouse-button state, cursor confinement and activation
// messages. PumpEvents runs Qt's own event processing; it is called only from
// the message retrieval calls, never from inside a Qt event handler.
#pragma once

class QApplication;
class QWidget;

namespace rbwin {

QApplication* EnsureApplication();

// Processes the Qt events that are ready; with `wait`, first blocks until at
// least one event (or a wake-up) arrives.
void PumpEvents(bool wait);
// Makes a blocked PumpEvents(true) return; callable from any thread.
void WakeEventLoop();

// Raises a top-level widget where the platform can (not offscreen).
void RaiseWidget(QWidget* widget);

// The widget's window handle value (0 when the widget is not ours).
unsigned HandleOfWidget(const QWidget* widget);
void SetHandleOfWidget(QWidget* widget, unsigned handle);

} // namespace rbwin
