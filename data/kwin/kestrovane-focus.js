// Kestrovane focus (KDE Plasma, KWin): tells Kestrovane which application is in front, so that
// its per-application profiles work under Wayland. Kestrovane loads this script into KWin itself
// (org.kde.KWin /Scripting loadScript) and accepts these calls from KWin only.
function report(window) {
    callDBus("app.kestrovane.WindowFocus", "/app/kestrovane/KWinFocus", "app.kestrovane.KWinFocus1", "Activated",
             window ? String(window.desktopFileName || "") : "",
             window ? String(window.resourceClass || "") : "",
             window ? String(window.resourceName || "") : "");
}

if (workspace.windowActivated) {   // Plasma 6
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {                            // Plasma 5
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
