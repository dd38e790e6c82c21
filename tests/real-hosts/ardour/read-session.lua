-- Opens a saved session and prints "param INDEX VALUE" for the first twelve parameters of the
-- Kavrel (in the format KAVREL_PLUGIN_FORMAT names) on its first track, as Ardour restored them
-- from the session.
io.stdout:setvbuf ("no")

local kavrel = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "kavrel-plugin.lua")

local folder = assert (os.getenv ("KAVREL_SESSION_DIR"), "KAVREL_SESSION_DIR is not set")
local name = assert (os.getenv ("KAVREL_SESSION_NAME"), "KAVREL_SESSION_NAME is not set")

kavrel.startDummyBackend (48000)
assert (load_session (folder, name), "Ardour could not open the session")

local found = false
for route in Session:get_routes ():iter () do
    local processor = route:nth_plugin (0)
    if kavrel.isKavrel (processor) then
        found = true
        kavrel.printParameters (processor)
    end
end
assert (found, "the reopened session has no Kavrel on any track")
close_session ()
print ("read")
