# The story's scene effects (read into slot 2 at the start; the start-up script calls its labels
# by number: 0 setup, 1 change, 2 walkin, 3 sea, 4 lightback, 5 calm).
#
# A change of picture: the new picture comes into effect slot 1 over effect slot 0 through an
# effect handler, then effect slot 0 takes it and slot 1 is hidden. Variable 22 names the
# picture (bank 0), 23 the handler, 25 the progress a frame and 26 the frames; 24 counts them.
setup:
  goto do_setup
change:
  goto do_change
walkin:
  goto do_walkin
sea:
  goto do_sea
lightback:
  goto do_lightback
calm:
  goto do_calm

do_setup:
  slotcreate 1, 1, 2048, 1024    # effect slot 1's picture
  slotcreate 1, 32, 512, 512     # the flare's sheet: plain white, half covered
  slotfill 32, 255, 255, 255, 128
  return

do_change:
  effectload 2, var[22]          # the new picture into effect slot 1 (mask 2)
  = var[2428] = 2                # over slot 0, from the top left
  = var[2429] = 0
  = var[2430] = 0
  = var[2431] = var[23]
  setflag 2401
  = var[24] = 0
change_frame:
  = var[2430] = var[24] * var[25]
  = var[24] += 1
  yield
  gotoif 1, var[24] <= var[26], change_frame
  effectload 1, var[22]          # slot 0 takes it while slot 1 still covers it
  clearflag 2401
  return

do_walkin:                       # Ada (entry 0) walks in from the left by her command queue
  = var[2600] = 0 - 200
  setflag 2410
  queue 0
  queue 1, 1, walk
  queue 2, 1                     # a frame a turn until she stands
  return
walk:                            # kind 7: to (330, 700), opacity 256, scale 1000, in 60 frames
  .le16 7, 330, 700, 256, 1000, 60, 0

do_sea:                          # the sea path swells: effect slot 0 drawn on list A's mesh
  wavelist 0
  wavelist 1, 8, 6, 0, 512, 1500 # the bottom edge, 6 pixels
  wavelist 1, 3, 3, 16384, 384, 2600  # the sides, 3 pixels
  = var[2410] = 256              # opaque
  = var[2411] = 21
  return

do_lightback:                    # the light comes back on: a flash from it, and a burst
  = var[3010] = 640              # the light point and the flare's far point
  = var[3011] = 250
  = var[3012] = 300
  = var[3013] = 560
  = var[3015] = 0xFFE0A0
  = var[3017] = 30
  = var[3016] = 200
  burst 200
  = var[24] = 0
light_frame:
  = var[3014] = 1000 - var[24] * 40   # the flash fades in 25 frames; the flare stays
  = var[24] += 1
  yield
  gotoif 1, var[24] <= 25, light_frame
  return

do_calm:                         # every layer of these effects at rest
  = var[2410] = 0
  = var[2411] = 0
  wavelist 0
  = var[3016] = 0
  = var[3014] = 0
  burst 0
  return
