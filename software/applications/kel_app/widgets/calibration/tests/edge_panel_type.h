#pragma once

// A device type with edge compensation, type key 9.4.2: left and right edges (features 30 and
// 31) shown 0..200 % and sent as 0..1000 in two bytes.
inline const char kEdgePanelType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="9" SeriesId="4" ProductId="2">
  <Name>Edge Panel</Name>
  <SeriesName>Test</SeriesName>
  <Checksum>6b2dbfd7 e96ee017 d1a6566f a7162f2c e6875a60</Checksum>
  <PhysicalProperties>
    <Modules>
      <HorizontalModulesPerPanel>1</HorizontalModulesPerPanel>
      <VerticalModulesPerPanel>1</VerticalModulesPerPanel>
    </Modules>
    <Layer>
      <Dimensions>
        <HorizontalPixels>16</HorizontalPixels>
        <VerticalPixels>16</VerticalPixels>
        <HorizontalPixelPitch>5</HorizontalPixelPitch>
        <VerticalPixelPitch>5</VerticalPixelPitch>
      </Dimensions>
    </Layer>
  </PhysicalProperties>
  <ConfigurationOptions>
    <Feature FeatureName="EdgeCompensationLeft" FeatureId="30" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Range><RangeMin>0</RangeMin><RangeMax>200</RangeMax><EncodeMin>0</EncodeMin><EncodeMax>1000</EncodeMax></Range>
      <EdgeCompensationWindow>true</EdgeCompensationWindow>
    </Feature>
    <Feature FeatureName="EdgeCompensationRight" FeatureId="31" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Range><RangeMin>0</RangeMin><RangeMax>200</RangeMax><EncodeMin>0</EncodeMin><EncodeMax>1000</EncodeMax></Range>
      <EdgeCompensationWindow>true</EdgeCompensationWindow>
    </Feature>
  </ConfigurationOptions>
</T6Model>
)";
