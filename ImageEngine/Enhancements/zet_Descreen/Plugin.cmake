# The plug-in: target zet_Descreen (libzet_Descreen.so).
