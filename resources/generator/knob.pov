// Kavrel rotary knob: black fluted body, spun concave cap, light pointer line.
// Rendered once per film-strip frame; only the knob body turns, the lights,
// camera and environment stay fixed so the lighting reads "from above".
//
// Declared from the command line:
//   KnobAngle  pointer angle in degrees, 0 = 12 o'clock, positive = clockwise

#version 3.7;
global_settings { assumed_gamma 1.0 }

#ifndef (KnobAngle) #declare KnobAngle = 0; #end

// Screen: +x right, +y up, the camera looks along +z; the knob's axis
// points back at the camera (its top face is at negative z).
camera {
  orthographic
  location <0, 0, -20>
  look_at  <0, 0, 0>
  right    x * 2.38
  up       y * 2.38
}

// Key light: a soft box above the top edge of the screen, in front of the knob.
light_source {
  <0, 9, -11>
  color rgb 1.15
  area_light x * 4, z * 2, 6, 3
  adaptive 1
  circular orient
  fade_distance 14 fade_power 0
}
// Weak cool fill from the lower front so the shadowed side keeps its form.
light_source { <-3, -8, -14> color rgb <0.10, 0.11, 0.13> shadowless }
// Narrow top rim light to pick out the flute ridges.
light_source { <0, 14, -3> color rgb 0.35 }

// Reflection-only studio: bright ceiling, dark floor. Invisible to the camera,
// so the background stays transparent.
sphere {
  0, 60 hollow no_shadow no_image
  texture {
    pigment {
      gradient y
      color_map {
        [0.00 color rgb 0.00]
        [0.45 color rgb 0.02]
        [0.56 color rgb 0.20]
        [0.70 color rgb 0.55]
        [1.00 color rgb 0.75]
      }
      scale 120 translate -60 * y
    }
    finish { emission 1 diffuse 0 }
  }
}

box {
  <-1, 0, -1>, <1, 1, 1> no_shadow no_image
  texture {
    pigment {
      // brightest in the middle, fading out towards every edge
      function { pow(max(0, 1 - x * x), 2) * max(0, 1 - z * z) }
      color_map { [0 color rgb 0] [0.4 color rgb 0.5] [1 color rgb 1.8] }
    }
    finish { emission 1 diffuse 0 }
  }
  scale <34, 1, 16> translate <0, 18, -8>
}

// ---------------------------------------------------------------- geometry
#declare BodyR0   = 1.00;   // skirt radius at the base
#declare BodyR1   = 0.88;   // skirt radius at the top
#declare BodyTop  = -0.44;
#declare CapR     = 0.77;
#declare CapTop   = -0.50;
#declare Flutes   = 36;
#declare FluteR   = 0.068;

#declare Black = texture {
  pigment { color rgb 0.006 }
  finish {
    ambient 0 diffuse 0.6
    specular 0.55 roughness 0.004
    reflection { 0.04, 0.22 fresnel on } conserve_energy
  }
}
#declare BlackSatin = texture {
  pigment { color rgb 0.007 }
  finish {
    ambient 0 diffuse 0.6
    specular 0.35 roughness 0.006
    reflection { 0.012, 0.06 fresnel on } conserve_energy
  }
}
#declare Ridged = texture {
  pigment { color rgb 0.008 }
  finish {
    ambient 0 diffuse 0.7
    specular 0.9 roughness 0.012
    reflection { 0.06, 0.30 fresnel on } conserve_energy
  }
}
#declare Polished = texture {
  pigment { color rgb 0.006 }
  finish {
    ambient 0 diffuse 0.5
    specular 0.8 roughness 0.003
    reflection { 0.10, 0.35 fresnel on } conserve_energy
  }
}
#declare PointerPaint = texture {
  pigment { color rgb <0.62, 0.62, 0.60> }
  finish { ambient 0 diffuse 0.85 specular 0.30 roughness 0.04 }
}

// Pointer strip, from near the centre out across the chamfer.
#declare PointerShape = box { <-0.050, 0.19, -2>, <0.050, 1.2, 2> }
#declare CapTex     = texture { object { PointerShape texture { BlackSatin } texture { PointerPaint } } }
#declare ChamferTex = texture { object { PointerShape texture { Polished } texture { PointerPaint } } }

// Fluted skirt: a shallow cone with grooves cut along its slant.
#declare Skirt = difference {
  cone { <0, 0, 0>, BodyR0, <0, 0, BodyTop>, BodyR1 }
  #declare I = 0;
  #while (I < Flutes)
    cylinder {
      <BodyR0 + 0.025, 0, 0.05>, <BodyR1 + 0.020, 0, BodyTop - 0.05>, FluteR
      rotate z * (I + 0.5) * 360 / Flutes
    }
    #declare I = I + 1;
  #end
  texture { Ridged }
}

// Dish: a large sphere cut into the top of the cap.
#declare DishDepth = 0.085;
#declare DishR     = 0.67;
#declare DishSph   = (DishR * DishR + DishDepth * DishDepth) / (2 * DishDepth);

#declare Knob = difference {
  union {
    object { Skirt }
    // polished chamfer between skirt and cap
    difference {
      cone { <0, 0, BodyTop + 0.001>, BodyR1 - 0.012, <0, 0, CapTop>, CapR }
      cylinder { <0, 0, 1>, <0, 0, -1>, CapR - 0.001 }
      texture { ChamferTex }
    }
    cylinder { <0, 0, BodyTop + 0.01>, <0, 0, CapTop>, CapR texture { CapTex } }
  }
  sphere { <0, 0, CapTop - DishSph + DishDepth>, DishSph texture { CapTex } }
  rotate -z * KnobAngle
}

object { Knob }
