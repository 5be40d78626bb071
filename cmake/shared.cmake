# What the desktop install and the Windows zip both say.
set(BRAMBIT_VENDOR "The Brambit developers")
