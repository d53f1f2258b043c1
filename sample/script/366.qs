# The story's scene: how its pictures change and what lives in them (read into slot 2 by the
# sheets thread; the start-up script calls its labels by number, below). Every moment here plays
# by itself, without text, so the cursor menu (parts 3 to 8 only) never opens over one: a save
# keeps only pages whose scene is at rest.
#
# A change of picture: the new picture (bank 0, variable 100) comes into effect slot 1 at level 2
# over effect slot 0 through effect handler var[101], its progress var[106] + n * var[102] for
# n = 0 to var[103], a frame each; then slot 0 takes the picture while slot 1 still covers it,
# and slot 1 is hidden. The shatter plays the other way round: slot 0 flies apart over the new
# picture in slot 1. Variable 10 names the moment (60 to 79) for the end-to-end test, from the
# frame its change starts; variable 109 is 0 while the change plays and 1 from the frame what
# follows it in the same moment starts (a pass, Ada's fade, the flash). Variable 105 counts the
# frames of a moment, 107 the frames it holds after its change; 170, when not 0, is the zoom a
# change draws its picture at.
#
# Moments: 60 the title to the shore (fade), 61 Ada walks in, her entrance a framed cut-in; 100
# Ben comes in (the framed cut-in in three pieces); the third answer's memory 101 (a capture of
# the scene, then a soft box), 62 (echo out, mosaic, a copy of Ada), 63 (echo in); 64 the shore
# to the sea path (second shade), then after its page 65 night falls (row strips, stars, clouds
# in a scroll layer), 66 the sea swells (wave list, spray), 67 a dream (shade drawn closer,
# blur), 68 waking (translucent
# transform); 70 the shore to the woods (rows from the centre), then after their page 71 dusk
# (mask blend, Ada tinted), 72 the leaves
# (second mask blend, drifting sprites), 73 night in the woods (rotated grid, fireflies as point
# field B), 74 to 77 the path climbs (column strips, from the right, rows from the bottom, columns
# from the centre; the zoom-out, streak and typewriter passes, sprite objects); 69 on either path
# the light comes back (columns or rows from the edges, flash and burst); 79 the closing picture
# gives way to the title (it shatters after the sea, turns away after the woods).
setup:                           # 0: the slots these need, once
  goto do_setup
change:                          # 1: a change of picture (variables 100 to 104, 106)
  goto do_change
walkin:                          # 2: Ada walks in and her entrance plays
  goto do_walkin
calm:                            # 3: every layer of these at rest
  goto do_calm
memory:                          # 4: the third answer's memory
  goto do_memory
seapath:                         # 5: the sea path after its page, to the light
  goto do_seapath
woodspath:                       # 6: the woods after theirs, to the light
  goto do_woodspath
totitle:                         # 7: the closing picture gives way to the title (flag 10: the sea)
  goto do_totitle
benenters:                       # 8: Ben comes in (entry 3), his entrance a framed cut-in
  goto do_benenters
benstands:                       # 9: Ben stands on the page a load shows, if it is his (page 5)
  goto do_benstands

do_setup:
  slotcreate 1, 1, 2048, 1024    # effect slot 1's picture
  slotcreate 1, 18, 2048, 1024   # the mask blends' and the tinted entry's mask: the woods
  slotcreate 1, 32, 512, 512     # the sprite sheet (bank 1, entry 13): leaves, a moth, the
  imageload 32, 1, 13            # flare's pieces, the motes
  slotcreate 1, 11, 512, 512     # Ben's sheet (picture entry 3, variable 1853)
  = var[1802] = 2                # effect slot 2's texture: the clouds (texture slot 2)
  imageload 18, 0, 9
  return

do_change:
  = var[105] = 0
  gotoif 1, var[101] == 20, change_shatter
  effectload 2, var[100]         # the new picture into effect slot 1 (mask 2)
  = var[2428] = 2                # over slot 0, from the top left
  = var[2429] = 0
  = var[2431] = var[101]
  gotoif 1, var[170] != 0, change_zoom
  gotoif 1, (var[101] == 2) | (var[101] == 3), change_echo
  gotoif 1, (var[101] == 18) | (var[101] == 19), change_turn
  goto change_start
change_echo:                     # the echoes read the area as corners: the whole screen
  = var[2429] = 3
  = var[2425] = 1280
  = var[2426] = 720
  goto change_start
change_zoom:                     # drawn closer: zoom var[170] about the middle
  = var[2429] = 2
  = var[2424] = var[170]
  = var[2420] = 640
  = var[2421] = 360
  goto change_start
change_turn:                     # about the middle, zoomed up from nothing and turned back
  = var[2420] = 640
  = var[2421] = 360
  = var[2422] = 640
  = var[2423] = 360
  = var[2425] = 1280
  = var[2426] = 720
change_start:
  = var[10] = var[104]           # the moment starts once its picture is in
  = var[109] = 0
  setflag 2401
change_frame:
  = var[2430] = var[106] + var[105] * var[102]
  gotoif 1, (var[101] != 18) & (var[101] != 19), change_step
  = var[2424] = 1000 * var[105] / var[103]
  = var[2432] = 24000 - 24000 * var[105] / var[103]
change_step:
  = var[105] += 1
  yield
  gotoif 1, var[105] <= var[103], change_frame
  = var[2431] = 0                # the change is over: slot 1 plain and whole
  = var[2429] = 0
  = var[2424] = 0
  = var[2432] = 0
  = var[2420] = 0
  = var[2421] = 0
  = var[2422] = 0
  = var[2423] = 0
  = var[2425] = 0
  = var[2426] = 0
  effectload 1, var[100]         # slot 0 takes it while slot 1 still covers it
  clearflag 2401
  return

change_shatter:                  # the new picture under the old, which flies apart
  effectload 2, var[100]
  = var[2428] = 1
  = var[2429] = 0
  = var[2431] = 0
  setflag 2401
  = var[2408] = 2
  = var[2411] = 20
  = var[10] = var[104]
  = var[109] = 0
shatter_frame:
  = var[2410] = var[105] - 1     # -1 builds the shards, then the frames as they fly
  = var[105] += 1
  yield
  gotoif 1, var[105] <= var[103], shatter_frame
  clearflag 2400
  = var[2411] = 0
  = var[2410] = 0
  = var[2408] = 1
  effectload 1, var[100]
  setflag 2400
  = var[2428] = 2
  clearflag 2401
  return

# Effect slot 0 drawn at zoom var[170] about the middle (0: at its own size).
zoom0:
  = var[2409] = 0
  = var[2404] = 0
  = var[2400] = 0
  = var[2401] = 0
  gotoif 1, var[170] == 0, zoom0_done
  = var[2409] = 2
  = var[2404] = var[170]
  = var[2400] = 640
  = var[2401] = 360
zoom0_done:
  return

# A moment holds var[107] frames after its change.
hold:
  = var[105] = 0
hold_frame:
  = var[105] += 1
  yield
  gotoif 1, var[105] < var[107], hold_frame
  return

caption_close:                   # a moment's caption (auxiliary window 0) closes

  auxrun 4
  wait 8
  return

do_walkin:                       # Ada (entry 0) walks in from the left by her command queue
  = var[10] = 61
  = var[109] = 0
  = var[2600] = 0 - 200
  setflag 2410
  queue 0
  queue 1, 1, walk
  queue 2, 1                     # a frame a turn until she stands
  = var[1851] = 0                # then her entrance: a framed cut-in (entry 1's pass over the
  = var[1852] = 1                # two effect slots' pictures)
  = var[2635] = 0
  = var[2627] = 256
  = var[2630] = 20
  entrypair 0, 2, 3
  = var[109] = 1
  = var[105] = 0
walkin_pass:
  = var[2634] = var[105] * 2
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 75, walkin_pass
  call pass_off
  return
walk:                            # kind 7: to (330, 700), opacity 256, scale 1000, in 60 frames
  .le16 7, 330, 700, 256, 1000, 60, 0

pass_off:                        # the entry pair's pass is over
  entrypair 1
  = var[2627] = 0
  = var[2634] = 0
  = var[2635] = 0
  return

do_memory:                       # the light as it burned, remembered through a mosaic
  wait 10                        # the window has gone
  capture 1                      # the scene as it stands into effect slot 0's texture, so the
  clearflag 2410                 # two who stand in it can step out of the frame
  clearflag 2413
  effectload 2, 10               # the memory comes first as a thought: a soft box at the top left
  = var[10] = 101
  = var[109] = 0
  = var[2428] = 2
  = var[2429] = 0
  = var[2431] = 17
  setflag 2401
  = var[105] = 0
memory_box:
  = var[2430] = var[105] * 6
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 40, memory_box
  = var[107] = 30
  call hold
  slotcreate 1, 7, 512, 512      # and Ada in it, a faded copy of her (entry 4, its own slot)
  = var[1854] = 7
  partsmesh 1, 16
  = var[2680] = 760
  = var[2681] = 690
  = var[2687] = 256
  = var[2690] = 5
  = var[2694] = 0
  = var[2695] = 3
  = var[100] = 10
  = var[101] = 2                 # echo out, copies every 16 pixels out to 48
  = var[102] = 2
  = var[103] = 24
  = var[104] = 62
  = var[106] = 0
  = var[2358] = 8
  call change
  setflag 2414
  = var[109] = 1
  = var[105] = 0
memory_ada:
  = var[2694] = var[105] * 4
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 40, memory_ada
  clearflag 2414
  slotrelease 7                  # the copy's slot is given back
  = var[100] = 7
  = var[101] = 3                 # echo in, back to the shore
  = var[104] = 63
  = var[2358] = 4
  call change
  = var[2358] = 0
  setflag 2410
  setflag 2413
  return

do_benenters:                    # Ben (entry 3, kind 2, level 5) on the right, fading in as the
  = var[1853] = 11               # framed cut-in in three pieces plays over the shore and a plain
  = var[2669] = 0xFFFF           # dusk-blue ground (effect slot 1's texture filled)
  entryload 0, 8, 11
  partsload
  = var[2660] = 1120
  = var[2661] = 700
  = var[2667] = 0
  = var[2670] = 5
  = var[2675] = 2
  setflag 2413
  effectfill 2, 0x2A3A58
  = var[10] = 100
  = var[1851] = 0
  = var[1852] = 1
  = var[2635] = 10
  = var[2627] = 256
  = var[2630] = 20
  entrypair 0, 2, 3
  = var[109] = 1
  = var[105] = 0
ben_frame:
  = var[2634] = var[105] * 2
  = var[2667] = var[105] * 4
  gotoif 1, var[2667] <= 256, ben_step
  = var[2667] = 256
ben_step:
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 78, ben_frame
  call pass_off
  return

do_benstands:
  gotoif 1, var[300] != 5, ben_away
  = var[1853] = 11
  = var[2669] = 0xFFFF
  entryload 0, 8, 11
  partsload
  = var[2667] = 256
  setflag 2413
  return
ben_away:
  clearflag 2413
  return

do_seapath:
  clearflag 2410
  = var[100] = 6                 # night falls from the top (row strips), with stars
  = var[101] = 11
  = var[102] = 2
  = var[103] = 30
  = var[104] = 65
  = var[106] = 0
  call stars
  call clouds
  call change
  auxwindow 0
  auxwindow 2, 0
  auxrun 5
  = var[107] = 40
  call hold
  call caption_close
  = var[100] = 8                 # the sea swells under the stars: the wave list, with spray
  = var[101] = 21
  = var[102] = 16
  = var[103] = 16
  = var[104] = 66
  wavelist 0
  wavelist 1, 8, 6, 0, 512, 1500 # the bottom edge, 6 pixels
  wavelist 1, 3, 3, 16384, 384, 2600  # the sides, 3 pixels
  call change
  = var[2410] = 256              # and slot 0 keeps swelling
  = var[2411] = 21
  call spray
  = var[107] = 40
  call hold
  = var[100] = 6                 # a dream: the night comes back blurred (shade) and closer,
  = var[101] = 6                 # and slot 0 stays as close once it takes the picture
  = var[104] = 67
  = var[2359] = 3
  = var[170] = 1080
  call change
  call zoom0
  = var[170] = 0
  = var[2410] = 0
  = var[2411] = 0
  wavelist 0
  = var[3136] = 0
  = var[107] = 40
  call hold
  = var[100] = 8                 # waking (translucent transform)
  = var[101] = 19
  = var[102] = 8
  = var[103] = 32
  = var[104] = 68
  = var[2359] = 0
  call change
  call zoom0                     # the waking picture at its own size again
  = var[3112] = 0
  = var[3030] = 0                # the clouds go (their thread ends)
  = var[107] = 20
  call hold
  = var[100] = 10                # the light comes back on (columns from the edges)
  = var[101] = 13
  = var[102] = 2
  = var[103] = 28
  = var[104] = 69
  call change
  goto lightback

do_woodspath:
  = var[100] = 7                 # out of the woods at dusk (mask blend); Ada tinted by it
  = var[101] = 4
  = var[102] = 16
  = var[103] = 16
  = var[104] = 71
  = var[106] = 0
  = var[2615] = 4
  = var[2614] = 0
  setflag 2410
  call change
  = var[109] = 1
  = var[105] = 0
dusk_frame:
  = var[2614] = var[105] * 16
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 16, dusk_frame
  = var[107] = 30
  call hold
  = var[100] = 9                 # back under the trees (second mask blend): leaves drift
  = var[101] = 5
  = var[104] = 72
  clearflag 2410
  = var[2615] = 2
  = var[2614] = 0
  = var[3184] = 30
  = var[3185] = 30
  = var[3182] = 80               # 80 leaves, faint
  = var[3183] = 112
  call change
  = var[107] = 40
  call hold
  = var[100] = 6                 # night in the woods (rotated grid): fireflies
  = var[101] = 8
  = var[104] = 73
  = var[2432] = 2000
  = var[3183] = 0
  = var[3182] = 0
  call spray
  call change
  = var[107] = 40
  call hold
  = var[3136] = 0
  = var[100] = 9                 # the path climbs: column strips, the zoom-out pass
  = var[101] = 9
  = var[102] = 3
  = var[103] = 32
  = var[104] = 74
  call change
  = var[2635] = 2
  call pass
  = var[100] = 7                 # from the right, the streak
  = var[101] = 10
  = var[104] = 75
  call change
  = var[2635] = 1
  call pass
  = var[100] = 9                 # rows from the bottom, the typewriter
  = var[101] = 12
  = var[102] = 2
  = var[104] = 76
  call change
  = var[2635] = 11
  call pass
  = var[100] = 7                 # columns from the centre; two sprite objects turning
  = var[101] = 14
  = var[104] = 77
  call change
  call sprites
  = var[100] = 10                # the light comes back on (rows from the edges)
  = var[101] = 15
  = var[102] = 1
  = var[103] = 40
  = var[104] = 69
  call change

lightback:                       # a flash from the light, and a burst; the flare stays
  = var[109] = 1
  = var[3010] = 640              # the light point and the flare's far point
  = var[3011] = 250
  = var[3012] = 300
  = var[3013] = 560
  = var[3015] = 0xFFE0A0
  = var[3017] = 30
  = var[3016] = 200
  burst 200
  effect 0                       # the effect players' turn moves on (the one a volume change
  sound 1, 2, 0                  # sets next), and the chime rings as the light comes back
  = var[105] = 0
light_frame:
  = var[3014] = 1000 - var[105] * 40   # the flash fades in 25 frames
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 25, light_frame
  = var[3014] = 0
  = var[107] = 120
  call hold
  burst 0
  return

do_totitle:                      # the closing picture gives way to the title card
  = var[3016] = 0
  = var[100] = 6
  = var[102] = 1
  = var[103] = 60
  = var[104] = 79
  = var[106] = 0
  = var[101] = 20
  gotoflag 1, 10, totitle_change
  = var[101] = 18
  = var[103] = 40
  = var[104] = 79
totitle_change:
  call change
  return

# Entry pair slot 0 plays entry 2 (entry 1 of the variables) with entry 3's picture: the pass in
# var[2635], its frame counted from 0 for 80 frames, over the two effect slots' pictures.
pass:
  = var[1851] = 0
  = var[1852] = 1
  = var[2627] = 256
  = var[2630] = 20
  entrypair 0, 2, 3
  = var[109] = 1
  = var[105] = 0
pass_frame:
  = var[2634] = var[105]
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 80, pass_frame
  call pass_off
  return

clouds:                          # scroll layer 0 over the night sky: the clouds twice side by side
  slotcreate 1, 2, 1024, 256     # the clouds (bank 1, entry 3), made here as the gallery's viewer
  imageload 2, 1, 3              # lends the slot too
  = var[1802] = 2                # (the gallery's reset also sets the layers' slot variables)
  scrolllayer 0, 2, 4, 4         # (effect slot 2's texture, mask 4), sliding left and wrapping
  = var[3032] = 0
  = var[3033] = 512
  = var[3034] = 256
  = var[3035] = 0
  = var[3036] = 0
  = var[3037] = 1280
  = var[3038] = 400
  = var[3039] = 120
  = var[3040] = 3
  = var[3031] = 0
  spawn 6, 2, clouds_frame       # in the story's group: it ends with it
  return
clouds_frame:
  = var[3031] = (var[3031] + 2) % 1024
  yield
  gotoif 1, var[3030] != 0, clouds_frame
  end

stars:                           # point field A, set 0: stars streaming past
  = var[3110] = 0xC0E0FF
  = var[3113] = 600
  = var[3114] = 0
  = var[3115] = 4096
  = var[3116] = 0
  = var[3117] = 1000
  = var[3118] = 0
  = var[3119] = 2000
  = var[3120] = 30
  = var[3121] = 30
  = var[3122] = 0
  = var[3112] = 300              # the count last: it switches the set on
  return
spray:                           # point field B, set 0: spray over the sea, fireflies in the woods
  = var[3137] = 0
  = var[3138] = 200
  = var[3139] = 4096
  = var[3140] = 0
  = var[3141] = 1000
  = var[3142] = 0
  = var[3143] = 2000
  = var[3144] = 30
  = var[3145] = 30
  = var[3146] = 0
  = var[3136] = 120
  return
sprites:                         # sprite objects 0 and 1, cells of slot 32, turning for 40 frames
  = var[2900] = 400
  = var[2901] = 200
  = var[2903] = 1000
  = var[2904] = 1000
  = var[2905] = 200
  = var[2906] = 0
  = var[2907] = 30
  = var[2910] = 880
  = var[2916] = 1                # a moth
  = var[2911] = 240
  = var[2913] = 800
  = var[2914] = 800
  = var[2915] = 160
  = var[2917] = 30
  = var[109] = 1
  = var[105] = 0
sprites_frame:
  = var[2902] = var[105] * 512
  = var[2912] = 0 - var[105] * 512
  = var[105] += 1
  yield
  gotoif 1, var[105] <= 40, sprites_frame
  = var[2905] = 0
  = var[2915] = 0
  return

do_calm:
  = var[170] = 0
  call zoom0
  = var[2410] = 0
  = var[2411] = 0
  = var[2408] = 1
  = var[2428] = 2
  = var[2358] = 0
  = var[2359] = 0
  = var[3016] = 0
  = var[3014] = 0
  = var[3112] = 0
  = var[3136] = 0
  = var[3182] = 0
  = var[3183] = 0
  = var[2905] = 0
  = var[2915] = 0
  = var[3030] = 0
  = var[2614] = 0
  = var[2615] = 2
  = var[2600] = 330
  = var[2601] = 700
  = var[2607] = 256
  clearflag 2413                 # Ben and the memory's copy of Ada gone
  clearflag 2414
  = var[2660] = 1120
  = var[2661] = 700
  = var[2670] = 5
  = var[2675] = 2
  wavelist 0
  burst 0
  queue 0
  call pass_off
  clearflag 2401
  return

.msg "The sea at night"
