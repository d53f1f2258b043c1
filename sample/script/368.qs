# The sounds of the places (read into slot 5 by the sheets thread; the start-up script calls its
# labels by number, below). Each path has its own sounds, played one after another on effect
# channel 1 by a thread of the story's group while the path's page and moments go on; the
# sounds came to the game from different tools, so they are kept in every layout the players
# read (sample/CMakeLists.txt: effects 01 and 03 to 11). Variable 190 holds the sound playing,
# 191 counts the sounds a path has asked for, 193 is 1 once the last has ended. The stereo ones play unplaced (channel 1's X,
# variable 2368, at its lowest value), so that each side keeps its own; the others at the
# listener, as every effect is.
seasounds:                       # 0: the sea path's
  goto do_seasounds
woodssounds:                     # 1: the woods'
  goto do_woodssounds

do_seasounds:
  spawn 6, 5, sea
  return
do_woodssounds:
  spawn 6, 5, woods
  return

sea:
  = var[191] = 0
  = var[193] = 0
  = var[190] = 10                # the waves: stereo, the own format
  call playstereo
  = var[190] = 3                 # gulls: AU, mu-law
  call play
  = var[190] = 6                 # the harbour bell: AIFF, 16-bit
  call play
  = var[190] = 4                 # a rope on the mooring: AU, 8-bit
  call play
  = var[190] = 11                # the lantern's chain: the own format with its counted key
  call play
  = var[193] = 1
  end

woods:
  = var[191] = 0
  = var[193] = 0
  = var[190] = 9                 # the wind in the trees: stereo, chunked with split samples
  call playstereo
  = var[190] = 8                 # a bird: chunked, 8-bit
  call play
  = var[190] = 5                 # an owl: AU, 16-bit
  call play
  = var[190] = 7                 # a twig: AIFF, 8-bit
  call play
  = var[190] = 1                 # the key in the lock: chunked, 16-bit
  call play
  = var[193] = 1
  end

# One sound on channel 1: until it plays (channel 1's active sound, variable 2088; at most 120
# frames, should it never start) and has ended, then a rest before the next.
playstereo:
  = var[2368] = 0x80000000
  call play
  = var[2368] = 0
  return
play:
  sound 1, var[190], 0
  = var[191] += 1
  = var[192] = 0
play_start:
  yield
  = var[192] += 1
  gotoif 1, (var[2088] != var[190]) & (var[192] < 120), play_start
play_end:
  yield
  gotoif 1, var[2088] == var[190], play_end
  wait 10
  return
