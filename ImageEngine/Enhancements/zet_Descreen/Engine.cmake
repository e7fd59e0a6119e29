# The filter engine CImageDescreen: target descreen_engine.
