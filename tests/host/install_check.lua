-- Run by the installed imageeng: the default plug-in must be there.
assert(type(Descreen) == "function", "the plug-in did not register Descreen")
local image = NewBitmap(40, 20, 5, 300)
assert(Descreen(image), "Descreen gave no image")
