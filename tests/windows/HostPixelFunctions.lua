-- The host's pixel functions and the plug-in together in the 32-bit build,
-- where lua_Integer is 32 bits wide: a new image, pixels in, descreened,
-- pixels out.
local texts = {}
function CallBack(text) texts[#texts + 1] = text end

local width, height = 64, 48
local image = NewBitmap(width, height, 5, 300)
assert(image:Width() == width and image:Height() == height and image:IsGray())

local rows = {}
for y = 0, height - 1 do
  local row = {}
  for x = 0, width - 1 do
    row[#row + 1] = string.char((x * 7 + y * 3) % 256)
  end
  rows[#rows + 1] = table.concat(row) .. string.rep("\0", image:Stride() - width)
end
SetPixels(image, table.concat(rows))
assert(GetPixels(image) == table.concat(rows))

local result = Descreen(image)
assert(result, "Descreen gave no result")
assert(texts[#texts] == "Descreen:OK", tostring(texts[#texts]))
assert(result:Width() == width and result:Height() == height)
assert(#GetPixels(result) == height * result:Stride())

-- The argument checks take sizes over the 31-bit range; what is refused
-- then is the size of the image.
local ok, message = pcall(NewBitmap, 3000000000, 1, 5, 300)
assert(not ok and message:find("too large") and not message:find("whole number"), message)
