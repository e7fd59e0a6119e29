-- The descreen tool's work, run in the image engine with the plug-in loaded.
-- Called with the mode ("files" or "demo") and the settings table from the
-- command line.
local mode, settings = ...

local show_status = CallBack
local last_status

-- Every status text is kept, so that a failure can be reported with its
-- reason; the display shows what --quiet leaves.
local function Watch(label)
  CallBack = function(text)
    last_status = text
    local failure = text:find(":FAIL", 1, true) or text:find("Error in function", 1, true)
    if failure or not settings.quiet then
      show_status(text, label)
    end
  end
end

local function DescreenPage(bitmap)
  last_status = nil
  local result = Descreen(bitmap)
  if not result then
    error("Descreen gave no image (" .. (last_status or "no status") .. ")", 0)
  end
  return result
end

local function DescreenFile(job, label)
  Watch(label)
  local first, info = LoadBitmap(job.input, {dpi = settings.dpi, max_megapixels = settings.max_megapixels})
  local pages = {}
  for page = 1, info.pages do
    local bitmap = first
    if page > 1 then
      Watch(label .. " page " .. page .. "/" .. info.pages)
      bitmap = LoadBitmap(job.input, {page = page, dpi = settings.dpi, max_megapixels = settings.max_megapixels})
    end
    pages[page] = DescreenPage(bitmap)
    bitmap:Delete()
  end
  SaveBitmap(pages, job.output, {icc = info.icc, smallest = settings.smallest})
  for _, page in ipairs(pages) do
    page:Delete()
  end
end

local function DescreenFiles()
  local failures = 0
  for index, job in ipairs(settings.jobs) do
    local label = job.input
    if #settings.jobs > 1 then
      label = string.format("[%d/%d] %s", index, #settings.jobs, job.input)
    end
    local ok, message = pcall(DescreenFile, job, label)
    if ok then
      if not settings.quiet then
        io.stdout:write(job.input, " -> ", job.output, "\n")
      end
    else
      failures = failures + 1
      io.stderr:write("descreen: ", tostring(message), "\n")
    end
    collectgarbage()
  end
  if failures > 0 then
    error(string.format("%d of %d file(s) failed", failures, #settings.jobs), 0)
  end
end

local function Demo()
  local written = {}
  for _, colour in ipairs({"colour", "grey"}) do
    Watch("demo " .. colour .. " page")
    local page, details = DrawDemoPage(colour)
    local result = DescreenPage(page)
    local base = settings.demo_dir .. "/" .. colour
    local adaptive = DescreenAdaptive(page)
    local files = {
      {base .. "-screened.png", page, "screened test page (input)"},
      {base .. "-descreened.png", result, "descreened page (output)"},
      {base .. "-comparison.png", ComparisonPicture(page, result, details), "side by side, with details enlarged 4x"},
      {base .. "-adaptive.png", adaptive, "descreened with --method adaptive"},
      {base .. "-methods.png", ComparisonPicture(result, adaptive, details, "STANDARD", "ADAPTIVE"),
       "the standard filter and the adaptive method side by side"},
    }
    for _, file in ipairs(files) do
      SaveBitmap(file[2], file[1])
      written[#written + 1] = string.format("  %-40s %s", file[1], file[3])
    end
  end
  io.stdout:write("The demo wrote (600 dpi pages, 150 lpi screen):\n", table.concat(written, "\n"), "\n")
end

if mode == "demo" then
  Demo()
else
  DescreenFiles()
end
