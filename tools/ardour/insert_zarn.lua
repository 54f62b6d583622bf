-- Run by ardour7-lua for scripts/prove-ardour, which sets the environment. PROOF_PHASE says what to do:
--   insert  makes a session with one MIDI track, inserts ZARN as the track's instrument the way Ardour's
--           "Add Track" does (new_midi_track with an instrument, strict I/O as Ardour's default), puts
--           the demo phrase player before it, prints what Ardour set up and saves the project;
--   render  reopens a project (which restores ZARN's state, as a user's reopened project does: a new
--           instance plays no kick before that), prints what it holds and exports the master bus.
local function env (name)
	local v = os.getenv (name)
	if v == nil or v == "" then error ("prove-ardour: " .. name .. " is not set") end
	return v
end

local dir, kind, phase = env ("PROOF_SESSION"), env ("PROOF_KIND"), env ("PROOF_PHASE")
local audio, midi = ARDOUR.DataType ("audio"), ARDOUR.DataType ("midi")
local name = dir:match ("([^/]+)/*$")   -- the project's name is its folder's, as Ardour's "-N <folder>" makes it

-- What Ardour made of the instrument and where every route's audio goes.
local function report ()
	local engine, sinks = Session:engine (), {}
	local _, own = engine:get_ports (audio, ARDOUR.PortList ())
	for port in own[2]:iter () do
		if port:receives_input () then sinks[#sinks + 1] = port:name () end
	end
	local _, hw = engine:get_backend_ports ("", audio, ARDOUR.PortFlags.IsInput, C.StringVector ())
	for name in hw[4]:iter () do
		if name:find ("^system:") then sinks[#sinks + 1] = name end
	end
	for r in Session:get_routes ():iter () do
		if not r:is_monitor () and not r:is_auditioner () then
			local instrument = r:the_instrument ()
			if not instrument:isnil () then
				local pi = instrument:to_plugininsert ()
				local plugin, map = pi:plugin (0), pi:output_map (0)
				local n = plugin:get_info ().n_outputs:n_audio ()
				print (string.format ("setup %s: plug-in '%s', %d audio outputs described, %d configured (%d instance%s)",
					kind, plugin:name (), n, pi:output_streams ():n_audio (), pi:get_count (),
					pi:get_count () == 1 and "" or "s"))
				for i = 0, n - 1 do
					local d, to = plugin:describe_io_port (audio, false, i), map:get (audio, i)
					print (string.format ("output %s %d '%s': group '%s' channel %d -> %s", kind, i, d.name,
						d.group_name, d.group_channel, to < 1000 and ("track channel " .. to) or "not connected"))
				end
			end
			local io = r:output ()
			print (string.format ("route %s '%s': %d audio inputs, %d audio outputs", kind, r:name (),
				r:input ():n_ports ():n_audio (), io:n_ports ():n_audio ()))
			for i = 0, io:n_ports ():n_audio () - 1 do
				local port, to = io:audio (i), {}
				for _, other in ipairs (sinks) do
					if port:connected_to (other) then to[#to + 1] = other end
				end
				print ("  " .. port:name () .. " -> " .. (#to > 0 and table.concat (to, ", ") or "nothing"))
			end
		end
	end
end

if phase == "render" then
	assert (load_session (dir, name), "cannot reopen the session")
	sleep (1)
	report ()
	local export = Session:simple_export ()
	assert (export:set_preset ("a7d5a8b5-1cbe-4bd8-9c6f-3c4cb1d4f28e"), "the float WAV export preset is missing")
	export:set_folder (env ("PROOF_OUT"))
	export:set_name (kind)
	export:set_range (0, tonumber (env ("PROOF_FRAMES")))
	assert (export:run_export (), "the export failed")
	close_session ()
	return
end

assert (phase == "insert", "prove-ardour: PROOF_PHASE is insert or render")
assert (create_session (dir, name, tonumber (env ("PROOF_RATE"))), "cannot create the session")

local uri = env ("PROOF_URI")
local info = ARDOUR.LuaAPI.new_plugin_info (uri, kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3)
assert (not info:isnil (), "Ardour does not know " .. kind .. " " .. uri)

local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (audio, 2), true,
	info, nil, nil, 1, "ZARN", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
assert (tracks:size () == 1, "no track")
local player = ARDOUR.LuaAPI.new_luaproc (Session, "ZARN Demo Phrase")
assert (not player:isnil (), "the phrase player script is not installed")
assert (tracks:front ():add_processor_by_index (player, 0, nil, true) == 0, "cannot add the phrase player")

-- Ardour connects new tracks in a thread of its own: give it a moment before reading connections.
sleep (2)
report ()
Session:save_state ("", false, false, false, false, false)
close_session ()
