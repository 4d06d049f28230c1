#!/usr/bin/env bash
# Synthesizes the 24 built-in sound effects as AAC .m4a files into the given folder.
# Every sound is computed from formulas (and seeded noise), and the encoder runs in
# bit-exact mode, so the same FFmpeg build gives byte-identical files.
# Usage: make_sfx.sh <output folder> [ffmpeg]
set -euo pipefail
out="$1"
ffmpeg="${2:-ffmpeg}"
mkdir -p "$out"

# gen <id> <seconds> <expression of t (seconds) and D (duration)> [filters after the source]
gen() {
  local id="$1" d="$2" expr="$3" af="${4:-anull}"
  expr="${expr//D/$d}"
  # A 12 ms fade at each end keeps the sound free of clicks.
  local edge="min(1,t/0.002)*min(1,($d-t)/0.012)"
  local tmp="$out/.$id.tmp.m4a"
  "$ffmpeg" -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs='($expr)*$edge':s=44100:c=mono:d=$d" \
    -af "$af" -c:a aac -b:a 96k -ar 44100 -ac 1 \
    -fflags +bitexact -flags:a +bitexact -map_metadata -1 -movflags +faststart "$tmp"
  mv -f "$tmp" "$out/$id.m4a"
}

N='(2*random(0)-1)'
bell='sin(2*PI*F*t)*exp(-t*K)+0.5*sin(2*PI*2.76*F*t)*exp(-t*K*1.8)+0.25*sin(2*PI*5.4*F*t)*exp(-t*K*3)'
b6="${bell//K/6}"; b4="${bell//K/4}"; b3="${bell//K/3}"; b2="${bell//K/2}"

gen whoosh         1.05 "1.6*$N*pow(sin(PI*t/D),2)"                 "bandpass=f=900:width_type=q:w=0.7,lowpass=f=2800"
gen whoosh_fast    0.75 "1.6*$N*pow(sin(PI*t/D),3)"                 "bandpass=f=1600:width_type=q:w=0.8"
gen whoosh_reverse 1.25 "1.6*$N*pow(t/D,3)"                         "bandpass=f=1100:width_type=q:w=0.7,lowpass=f=3500"
gen swoosh_scroll  0.67 "1.5*$N*pow(sin(PI*t/D),2)*(0.75+0.25*sin(2*PI*18*t))" "bandpass=f=2400:width_type=q:w=1.0"
gen swipe          0.57 "0.75*$N*sin(PI*t/D)*exp(-t*3)"              "highpass=f=2500"
gen zip            0.45 "0.9*$N*(0.5+0.5*sgn(sin(2*PI*(40+90*t/D)*t)))*sin(PI*t/D)" "bandpass=f=3000:width_type=q:w=1.2"
gen glitch         0.50 "0.35*sgn(sin(2*PI*(180+320*mod(floor(t*24)*7,5))*t))*gte(mod(floor(t*24)*3,4),1)+0.25*$N*lt(mod(t,0.083),0.02)"
gen riser          2.60 "(0.55*sin(2*PI*(180*t+1400*t*t/(2*D)))+0.2*$N)*pow(t/D,1.5)"
gen riser_short    1.50 "(0.55*sin(2*PI*(300*t+1800*t*t/(2*D)))+0.2*$N)*pow(t/D,1.5)"
gen pop            0.32 "0.8*sin(2*PI*(820*t-620*(1-exp(-t*18))/18))*exp(-t*22)"
gen bubble         0.43 "0.6*sin(2*PI*(300*t+1800*t*t))*exp(-t*14)+0.5*gte(t,0.17)*sin(2*PI*(420*(t-0.17)+2200*(t-0.17)*(t-0.17)))*exp(-(t-0.17)*16)"
gen text_appear    1.00 "0.25*(sin(2*PI*880*t)+sin(2*PI*1320*t)+0.6*sin(2*PI*1760*t))*(1-exp(-t*25))*exp(-t*3.2)"
gen typing         1.20 "1.8*$N*exp(-mod(t+0.013*sin(t*57),0.105)*160)"   "bandpass=f=2600:width_type=q:w=1.3"
gen click          0.03 "0.8*sin(2*PI*3000*t)*exp(-t*120)"
gen tap_soft       0.21 "0.7*sin(2*PI*520*t)*exp(-t*28)"                   "lowpass=f=2000"
gen notification   1.20 "0.3*(${b6//F/880})*lt(t,0.16)*min(1,(0.16-t)*60)+0.3*gte(t,0.16)*(${b4//F/1318.5})"
gen bling          1.70 "0.32*(${b3//F/1567.98})"
gen ding           2.30 "0.32*(${b2//F/1046.5})"
gen sparkle        1.70 "0.2*(sin(2*PI*2637*t)*exp(-t*6)+gte(t,0.12)*sin(2*PI*3136*t)*exp(-(t-0.12)*6)+gte(t,0.27)*sin(2*PI*3520*t)*exp(-(t-0.27)*6)+gte(t,0.41)*sin(2*PI*4186*t)*exp(-(t-0.41)*5)+gte(t,0.58)*sin(2*PI*5274*t)*exp(-(t-0.58)*5))"
gen shutter        0.25 "1.6*$N*(exp(-t*90)+0.7*gte(t,0.11)*exp(-(t-0.11)*70))"  "bandpass=f=2200:width_type=q:w=0.9"
gen impact         2.80 "0.5*sin(2*PI*(58*t+30*(1-exp(-t*8))/8))*exp(-t*1.9)+0.3*$N*exp(-t*18)"  "lowpass=f=1800"
gen boom           2.20 "0.4*sin(2*PI*(40*t+50*(1-exp(-t*4))/4))*exp(-t*1.7)"
gen hit            0.70 "0.42*sin(2*PI*(110*t+60*(1-exp(-t*20))/20))*exp(-t*9)+0.4*$N*exp(-t*30)"  "lowpass=f=4000"
gen heartbeat      1.20 "0.45*sin(2*PI*55*t)*exp(-t*16)*min(1,t*200)+0.35*gte(t,0.28)*sin(2*PI*50*(t-0.28))*exp(-(t-0.28)*16)"
