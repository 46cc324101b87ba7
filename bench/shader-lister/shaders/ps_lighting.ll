; Diffuse and specular lighting from two textures and three constants: dot
; products, a square root, a power through log2 and exp2, vector literals.
define amdgpu_ps void @main(<4 x float> inreg %n, <4 x float> inreg %l, <4 x float> inreg %uv) {
entry:
  %c0 = load <4 x float>, <4 x float> addrspace(8)* null
  %p1 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 1
  %c1 = load <4 x float>, <4 x float> addrspace(8)* %p1
  %p2 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 2
  %c2 = load <4 x float>, <4 x float> addrspace(8)* %p2
  %nn = call float @llvm.r600.dot4(<4 x float> %n, <4 x float> %n)
  %inv = call float @llvm.sqrt.f32(float %nn)
  %r = fdiv float 1.0, %inv
  %rv = insertelement <4 x float> undef, float %r, i32 0
  %rs = shufflevector <4 x float> %rv, <4 x float> undef, <4 x i32> zeroinitializer
  %nv = fmul <4 x float> %n, %rs
  %d = call float @llvm.r600.dot4(<4 x float> %nv, <4 x float> %l)
  %dc = call float @llvm.maxnum.f32(float %d, float 0.0)
  %lg = call float @llvm.log2.f32(float %dc)
  %sp = fmul float %lg, 16.0
  %pw = call float @llvm.exp2.f32(float %sp)
  %t0 = call <4 x float> @llvm.r600.texc(<4 x float> %uv, i32 0, i32 0, i32 1, i32 2, i32 3, i32 1, i32 1, i32 1, i32 0)
  %t1 = call <4 x float> @llvm.r600.texc(<4 x float> %nv, i32 0, i32 1, i32 0, i32 1, i32 2, i32 1, i32 1, i32 1, i32 1)
  %dv = insertelement <4 x float> undef, float %dc, i32 0
  %ds = shufflevector <4 x float> %dv, <4 x float> undef, <4 x i32> zeroinitializer
  %diff = fmul <4 x float> %t0, %ds
  %diff2 = fmul <4 x float> %diff, %c0
  %pv = insertelement <4 x float> undef, float %pw, i32 0
  %ps = shufflevector <4 x float> %pv, <4 x float> undef, <4 x i32> zeroinitializer
  %spec = fmul <4 x float> %c1, %ps
  %amb = fmul <4 x float> %t1, %c2
  %s1 = fadd <4 x float> %diff2, %spec
  %s2 = fadd <4 x float> %s1, %amb
  %s3 = fmul <4 x float> %s2, <float 0.25, float 0.5, float 0.75, float 1.5>
  call void @llvm.r600.store.swizzle(<4 x float> %s3, i32 0, i32 0)
  ret void
}
declare float @llvm.r600.dot4(<4 x float>, <4 x float>)
declare float @llvm.sqrt.f32(float)
declare float @llvm.maxnum.f32(float, float)
declare float @llvm.log2.f32(float)
declare float @llvm.exp2.f32(float)
declare <4 x float> @llvm.r600.texc(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
