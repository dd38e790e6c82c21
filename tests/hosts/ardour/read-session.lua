-- Opens a saved session and prints "param INDEX VALUE" for Kavrel's first twelve parameters on
-- its first track, as Ardour restored them from the session file.
io.stdout:setvbuf ("no")

local folder = assert (os.getenv ("KAVREL_SESSION_DIR"), "KAVREL_SESSION_DIR is not set")
local name = assert (os.getenv ("KAVREL_SESSION_NAME"), "KAVREL_SESSION_NAME is not set")

ARDOUR.config ():set_hide_dummy_backend (false)
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no Dummy backend")
backend:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")

assert (load_session (folder, name), "Ardour could not open the session")

local found = false
for route in Session:get_routes ():iter () do
    local processor = route:nth_plugin (0)
    if not processor:isnil () and processor:display_name () == "Kavrel" then
        found = true
        for index = 0, 11 do
            print (string.format ("param %d %.6f", index, ARDOUR.LuaAPI.get_processor_param (processor, index, true)))
        end
    end
end
assert (found, "the reopened session has no Kavrel on any track")
close_session ()
print ("read")
