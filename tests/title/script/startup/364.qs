# Chain-loaded over slot 1 by script 363.
start:
  end
chained:                         # label 1: the chain load goes on here
  = var[106] = word[5] & 0xFFFF  # still slot 1
  imageload 28, 0, 0             # the backdrop (bank 0, entry 0) into texture slot 28
  sound 2, 0, 1                  # voice 00 on channel 2, heard from the next sound update
  = var[107] = var[2321]         # the file the load brought into it
idle:
  yield
  goto idle
